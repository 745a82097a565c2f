#pragma once

#include "common/QuiblyError.h"

// The dissolution call answered with something the app cannot read.
// On Linux: an error of the team-dissolution call (StripeService); no payment service is involved (README, Glossary).
class StripeServiceError final : public QuiblyError {
public:
    enum class Case { invalidResponse };

    static const QString domain;

    explicit StripeServiceError(Case value = Case::invalidResponse);

    Case value() const { return m_case; }
    QString errorDescription() const { return localizedDescription(); }
    bool operator==(const StripeServiceError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};
