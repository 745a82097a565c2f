#pragma once

#include <QString>

namespace AppConstants::FirestoreCollection {
inline const QString users = QStringLiteral("users");
inline const QString teams = QStringLiteral("teams");
inline const QString invitations = QStringLiteral("invitations");
inline const QString feedbacks = QStringLiteral("feedbacks");
inline const QString mail = QStringLiteral("mail");
} // namespace AppConstants::FirestoreCollection
