#pragma once

#include <QString>

class CloudDatabase;

// Limits on guessing and on mail, kept per subject: an e-mail address (codes issued, wrong
// codes, wrong passwords; counted alike whether or not the address has an account) or an
// account (wrong two-factor codes), or a member's grant (runtime audit events). Refusals are HttpError 429 with a text the app shows as is.
class RateLimits {
public:
    static constexpr int kCodesPerHour = 5;
    static constexpr int kFreeFailures = 10;
    static constexpr int kFirstDelaySeconds = 30;
    static constexpr int kMaxDelaySeconds = 60 * 60;
    // Failures older than this are forgotten.
    static constexpr int kFailureMemorySeconds = 60 * 60;
    // Runtime audit events a member's app may send for one grant in a minute.
    static constexpr int kAuditEventsPerMinute = 120;

    explicit RateLimits(CloudDatabase &db);

    // Counts one more mailed code; refused beyond kCodesPerHour in the current hour.
    void spendCode(const QString &email);
    // Counts one more runtime audit event of the member for the grant; refused beyond
    // kAuditEventsPerMinute in the current minute.
    void spendAuditEvent(qint64 userId, qint64 grantId);
    // Counts a guess (password, code) as failed until succeeded() clears the count, so
    // guesses sent at once are counted before any is checked. After kFreeFailures each
    // further guess waits a delay that doubles from kFirstDelaySeconds up to kMaxDelaySeconds.
    void attempt(const QString &kind, const QString &subject);
    void succeeded(const QString &kind, const QString &subject);

private:
    // One more of `kind` for the subject in the current window; false when `limit` were spent.
    bool spend(const QString &kind, const QString &subject, int limit, qint64 windowSeconds, qint64 *retryAfter);

    CloudDatabase &_db;
};

namespace guesses {
inline const QString kPassword = QStringLiteral("password");
inline const QString kEmailCode = QStringLiteral("email-code");
inline const QString kTwoFactor = QStringLiteral("two-factor");
} // namespace guesses
