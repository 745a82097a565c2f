#pragma once

#include <QString>

// On Linux: the collections of our document database, embedded or on a Quibly server (README, Glossary).
namespace AppConstants::FirestoreCollection {
inline const QString users = QStringLiteral("users");
inline const QString teams = QStringLiteral("teams");
inline const QString invitations = QStringLiteral("invitations");
inline const QString feedbacks = QStringLiteral("feedbacks");
inline const QString mail = QStringLiteral("mail");
} // namespace AppConstants::FirestoreCollection
