#include "server/mail/SmtpSender.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QList>

#include <cstring>
#include <memory>
#include <mutex>

namespace {

// curl_global_init is not thread-safe; senders are made on several threads.
void initializeCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Upload {
    QByteArray data;
    qsizetype offset = 0;
};

size_t readUpload(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const qsizetype room = static_cast<qsizetype>(size * count);
    const qsizetype length = std::min(room, upload->data.size() - upload->offset);
    std::memcpy(buffer, upload->data.constData() + upload->offset, static_cast<size_t>(length));
    upload->offset += length;
    return static_cast<size_t>(length);
}

int replyCodeOf(const QByteArray& line)
{
    bool ok = false;
    const int code = line.left(3).toInt(&ok);
    return ok && code >= 200 && code <= 599 ? code : 0;
}

// The relay's replies. After a refusal libcurl still says QUIT, so the refusal is kept apart
// from the last reply (a multi-line refusal joined into one).
struct Replies {
    QByteArray last;
    QByteArray refusal;
    bool refusalContinues = false;

    void add(const QByteArray& line)
    {
        last = line;
        const bool continues = line.size() > 3 && line.at(3) == '-';
        if (refusalContinues) {
            refusal += ' ' + line.mid(4);
            refusalContinues = continues;
        } else if (refusal.isEmpty() && replyCodeOf(line) >= 400) {
            refusal = line;
            refusalContinues = continues;
        }
    }
};

// The relay's reply lines arrive as incoming "headers"; only they are kept (never what we send,
// which holds the credentials).
int keepReplies(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    if (type == CURLINFO_HEADER_IN)
        static_cast<Replies*>(user)->add(QByteArray(data, static_cast<qsizetype>(size)).trimmed());
    return 0;
}

MailSendResult resultOf(CURLcode code, const Replies& replies, const char* errorText)
{
    if (code == CURLE_OK)
        return { MailSendResult::Outcome::sent, replyCodeOf(replies.last), QString::fromUtf8(replies.last) };

    // A refusal is judged by the relay's own reply; a failure before any refusal (no connection,
    // timeout, TLS) is worth another try.
    if (const int refusalCode = replyCodeOf(replies.refusal))
        return { SmtpSender::classify(refusalCode), refusalCode, QString::fromUtf8(replies.refusal) };
    return { MailSendResult::Outcome::temporaryFailure, 0,
        QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code)) };
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

SmtpSender::SmtpSender(SmtpRelaySettings settings)
    : SmtpSender(std::move(settings), Timeouts {})
{
}

SmtpSender::SmtpSender(SmtpRelaySettings settings, Timeouts timeouts)
    : m_settings(std::move(settings))
    , m_timeouts(timeouts)
{
    initializeCurlOnce();
}

MailSendResult::Outcome SmtpSender::classify(int replyCode)
{
    if (replyCode >= 200 && replyCode < 400)
        return MailSendResult::Outcome::sent;
    if (replyCode >= 500)
        return MailSendResult::Outcome::permanentFailure;
    return MailSendResult::Outcome::temporaryFailure;
}

MailSendResult SmtpSender::send(const MailMessage& message, const AnswerHandler& onAnswer) const
{
    const QByteArray url = m_settings.url().toUtf8();
    const QByteArray from = QByteArray("<") + m_settings.sender.toUtf8() + ">";
    const QByteArray to = QByteArray("<") + message.to().toUtf8() + ">";
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    std::unique_ptr<curl_slist, ListDeleter> recipients(curl_slist_append(nullptr, to.constData()));
    Upload upload { message.toWireFormat() };
    Replies replies;
    char errorText[CURL_ERROR_SIZE] = {};

    // Made after everything it points at: the handle is cleaned up first, and the clean-up still
    // talks to the relay (QUIT) through the callbacks.
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        const MailSendResult failed { MailSendResult::Outcome::temporaryFailure, 0,
            QStringLiteral("The mail transfer could not be set up.") };
        if (onAnswer)
            onAnswer(failed);
        return failed;
    }
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(handle, CURLOPT_READDATA, &upload);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.data.size()));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_timeouts.connect.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(m_timeouts.total.count()));
    // Timeouts by signal are not safe on worker threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, keepReplies);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &replies);
    if (m_settings.security == SmtpRelaySettings::Security::startTls)
        curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!m_settings.user.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, password.constData());
    }

    // libcurl ends the transfer at the relay's answer to the data and keeps the connection;
    // the QUIT goes out when the handle is cleaned up, after the caller heard the answer.
    const MailSendResult result = resultOf(curl_easy_perform(handle), replies, errorText);
    if (onAnswer)
        onAnswer(result);
    return result;
}
