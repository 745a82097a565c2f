/*
 * Defines the logging category that the mail worker reports failed deliveries under.
 */
#include "server/mail/MailLogging.h"

Q_LOGGING_CATEGORY(lcServerMail, "quibly.server.mail")
