// Each client's requests on the lanes at once are bounded: the rest wait in the client's own
// queue and start in order as the client's own requests end, however they end; a full queue
// refuses, and one client's requests never wait for another's.
#include "server/http/RequestAdmission.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using server::RequestAdmission;

namespace {

// A request is named by its client's letter and a number: "a2" is client a's second request.
struct Step {
    enum Op {
        admit,
        // Admitted like any other, but once started its ticket goes at once: a lane job that is
        // thrown away, or a request whose handling throws.
        admitAndDrop,
        finish,
    };
    Op op;
    const char* request;
};

struct AdmissionCase {
    const char* name;
    int maxInFlight;
    int maxQueued;
    std::vector<Step> steps;
    // "+a1": a1 started, "-a1": a1 ended, "!a1": a1 refused.
    const char* log;
};

const AdmissionCase admissionCases[] = {
    { "under the bound every request starts at once", 2, 0, { { Step::admit, "a1" }, { Step::admit, "a2" } },
        "+a1 +a2" },
    { "beyond the bound requests start in order, each when one of the client's own ends", 1, 3,
        { { Step::admit, "a1" }, { Step::admit, "a2" }, { Step::admit, "a3" }, { Step::finish, "a1" },
            { Step::finish, "a2" }, { Step::finish, "a3" } },
        "+a1 -a1 +a2 -a2 +a3 -a3" },
    { "whichever of the running requests ends, the oldest waiting one starts", 2, 2,
        { { Step::admit, "a1" }, { Step::admit, "a2" }, { Step::admit, "a3" }, { Step::admit, "a4" },
            { Step::finish, "a2" }, { Step::finish, "a1" } },
        "+a1 +a2 -a2 +a3 -a1 +a4" },
    { "a full queue refuses, and the refused request holds no place", 1, 1,
        { { Step::admit, "a1" }, { Step::admit, "a2" }, { Step::admit, "a3" }, { Step::finish, "a1" },
            { Step::finish, "a2" }, { Step::admit, "a4" } },
        "+a1 !a3 -a1 +a2 -a2 +a4" },
    { "without a queue everything beyond the bound is refused", 1, 0,
        { { Step::admit, "a1" }, { Step::admit, "a2" }, { Step::finish, "a1" }, { Step::admit, "a3" } },
        "+a1 !a2 -a1 +a3" },
    { "a request dropped or failed without an answer gives its place on", 1, 2,
        { { Step::admit, "a1" }, { Step::admitAndDrop, "a2" }, { Step::admit, "a3" }, { Step::finish, "a1" } },
        "+a1 -a1 +a2 -a2 +a3" },
    { "a dropped request that starts at once leaves the client's place free", 1, 0,
        { { Step::admitAndDrop, "a1" }, { Step::admit, "a2" } }, "+a1 -a1 +a2" },
    { "clients never wait for each other, and each has a queue of its own", 1, 1,
        { { Step::admit, "a1" }, { Step::admit, "a2" }, { Step::admit, "b1" }, { Step::admit, "a3" },
            { Step::admit, "b2" }, { Step::finish, "b1" }, { Step::finish, "a1" } },
        "+a1 +b1 !a3 -b1 +b2 -a1 +a2" },
};

class RequestAdmissionTest : public ::testing::TestWithParam<AdmissionCase> { };

TEST_P(RequestAdmissionTest, startsWaitsAndRefusesAsTheBoundSays)
{
    const AdmissionCase& c = GetParam();
    SCOPED_TRACE(c.name);
    auto admission = std::make_shared<RequestAdmission>(c.maxInFlight, c.maxQueued);
    std::string log;
    auto note = [&log](char what, const std::string& request) {
        log += (log.empty() ? "" : " ") + std::string(1, what) + request;
    };
    std::map<std::string, RequestAdmission::Ticket> running;
    for (const Step& step : c.steps) {
        const std::string request = step.request;
        if (step.op == Step::finish) {
            // Out of the map before it goes: its end may start the next request, which enters the map.
            RequestAdmission::Ticket ticket = std::move(running.at(request));
            running.erase(request);
            note('-', request);
            ticket.reset();
            continue;
        }
        const bool drop = step.op == Step::admitAndDrop;
        const bool admitted
            = admission->admit(request.substr(0, 1), [&, request, drop](RequestAdmission::Ticket ticket) {
                  EXPECT_TRUE(ticket);
                  note('+', request);
                  if (drop) {
                      note('-', request);
                      return;
                  }
                  running[request] = std::move(ticket);
              });
        if (!admitted)
            note('!', request);
    }
    EXPECT_EQ(log, c.log);
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestAdmissionTest, ::testing::ValuesIn(admissionCases),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A lane may finish a request after the server that admitted it has stopped.
TEST(RequestAdmissionLifetimeTest, aTicketThatOutlivesItsAdmissionEndsQuietly)
{
    RequestAdmission::Ticket kept;
    bool waitingStarted = false;
    {
        auto admission = std::make_shared<RequestAdmission>(1, 1);
        admission->admit("a", [&](RequestAdmission::Ticket ticket) { kept = std::move(ticket); });
        admission->admit("a", [&](RequestAdmission::Ticket) { waitingStarted = true; });
    }
    kept.reset();
    EXPECT_FALSE(waitingStarted);
}

} // namespace
