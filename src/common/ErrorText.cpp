/*
 * Turns a caught exception into text or into a QuiblyError by one run-time type test: a
 * QuiblyError supplies its own fields, while another std::exception offers only its what(), read
 * as UTF-8.
 */
#include "common/ErrorText.h"

namespace ErrorText {

QString localizedDescription(const std::exception& error)
{
    if (const auto* quibly = dynamic_cast<const QuiblyError*>(&error))
        return quibly->localizedDescription();
    return QString::fromUtf8(error.what());
}

QString localizedDescription(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return localizedDescription(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString defaultDescription(const std::exception& error)
{
    if (const auto* quibly = dynamic_cast<const QuiblyError*>(&error)) {
        // The three-argument arg() fills all places in one pass, so a "%1" inside a domain or
        // description stays as it is.
        return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"")
            .arg(quibly->domain(), QString::number(quibly->code()), quibly->localizedDescription());
    }
    return QString::fromUtf8(error.what());
}

QuiblyError toQuiblyError(const std::exception& error)
{
    if (const auto* quibly = dynamic_cast<const QuiblyError*>(&error))
        return *quibly;
    return QuiblyError(QStringLiteral("Quibly"), 0, QString::fromUtf8(error.what()));
}

} // namespace ErrorText
