#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <exception>

// The failure type of every async operation (a thrown error is the failure of a
// QCoro::Task). Carries a numeric code, a domain, the text shown to people and a
// user-info map. Never put a password, token, API key or request body in any of them.
class QuiblyError : public std::exception {
public:
    QuiblyError(QString domain, int code, QString localizedDescription, QMap<QString, QString> userInfo = {})
        : m_domain(std::move(domain))
        , m_code(code)
        , m_description(std::move(localizedDescription))
        , m_userInfo(std::move(userInfo))
        , m_what(m_description.toUtf8())
    {
    }

    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString& localizedDescription() const { return m_description; }
    const QMap<QString, QString>& userInfo() const { return m_userInfo; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_domain;
    int m_code;
    QString m_description;
    QMap<QString, QString> m_userInfo;
    QByteArray m_what;
};
