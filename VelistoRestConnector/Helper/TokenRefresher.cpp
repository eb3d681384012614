// The token supply of RestControllerManager: at most one refresh at a time,
// however many callers ask at once, and at most one recovery from a failed
// refresh, which every forced caller arriving meanwhile waits for.
#include <atomic>
#include <vector>

#include "RestLog.h"
#include "VelistoRestConnector/RestControllerManager.h"
#include "platform/GlobalQueue.h"
#include "platform/SystemClock.h"

namespace velisto {

namespace {
constexpr double kMarginFactor = 0.2;
constexpr double kFallbackMarginSeconds = 10.0;
}  // namespace

struct RestControllerManager::Recovery {
    explicit Recovery(BaseRestControllerError refreshError) : error(std::move(refreshError)) {}
    const BaseRestControllerError error;   // the failed refresh's
    std::vector<TokenCompletion> waiters;  // under the manager's m_mutex
    std::atomic<bool> concluded{false};    // the hook's answer or the time-out, whichever is first
};

void RestControllerManager::getToken(bool forceReloadToken, TokenCompletion completion) {
    auto self = shared_from_this();
    platform::GlobalQueue::async([self, forceReloadToken, completion = std::move(completion)]() mutable {
        // Taken before waiting, so a caller that waited through another
        // caller's refresh sees that the token changed, or that the refresh
        // failed, meanwhile.
        std::uint64_t attempts = 0;
        {
            std::lock_guard lock(self->m_mutex);
            attempts = self->m_attempts;
        }
        AuthToken earlier = self->refreshToken();
        self->m_lock.lock([self, earlier = std::move(earlier), attempts, forceReloadToken,
                           completion = std::move(completion)]() mutable {
            self->tokenWithLockHeld(earlier, attempts, forceReloadToken, std::move(completion));
        });
    });
}

void RestControllerManager::tokenWithLockHeld(const AuthToken& earlier, std::uint64_t attemptsAtEntry,
                                              bool forceReloadToken, TokenCompletion completion) {
    const AuthToken current = refreshToken();
    if (forceReloadToken && current.refreshToken != earlier.refreshToken) {
        restLogger()->warning("refresh token changed since entering lock. change forceReloadToken to false");
        forceReloadToken = false;
    }
    if (!forceReloadToken) {
        const auto lifetime = current.accessTokenLifetime();
        const double margin = lifetime ? *lifetime * kMarginFactor : kFallbackMarginSeconds;
        if (!(current.expires - std::chrono::duration<double>(margin) < m_options.clock->now())) {
            m_lock.unlock();
            return completion(current);
        }
    }
    std::shared_ptr<Recovery> recovery;
    std::optional<BaseRestControllerError> concluded;
    {
        std::lock_guard lock(m_mutex);
        recovery = m_recovery;
        if (recovery && forceReloadToken) {
            recovery->waiters.push_back(std::move(completion));
        } else if (!recovery && m_attempts != attemptsAtEntry) {
            concluded = m_lastFailure;
        }
    }
    if (recovery) {
        // Recovery may ask the user; it runs without the lock held. A forced
        // caller waits for its outcome; any other caller (the hook itself
        // may be one) is answered with the refresh's error at once.
        m_lock.unlock();
        if (!forceReloadToken) completion(recovery->error);
        return;
    }
    if (concluded) {
        // A refresh failed while this caller waited: one burst, one attempt.
        m_lock.unlock();
        return completion(*concluded);
    }

    restLogger()->info("Will reload");
    auto delegate = this->delegate().lock();
    std::optional<AuthToken> injected = delegate ? delegate->injectedAuthTokenBeforeRefresh(*this) : std::nullopt;
    AuthToken base = injected ? *injected : refreshToken();
    delegate.reset();

    auto self = shared_from_this();
    reloadToken(base, [self, base, completion = std::move(completion)](RestResult<AuthToken> result) mutable {
        if (result) {
            self->setRefreshToken(result.value());
            self->concludeAttempt(std::nullopt);
            self->m_lock.unlock();
            return completion(result.value());
        }
        if (!self->delegate().lock()) {
            self->concludeAttempt(result.error());
            self->m_lock.unlock();
            return completion(result.error());
        }
        self->startRecovery(base, result.error(), std::move(completion));
    });
}

void RestControllerManager::concludeAttempt(const std::optional<BaseRestControllerError>& failure) {
    std::lock_guard lock(m_mutex);
    ++m_attempts;
    m_lastFailure = failure;
}

// With the lock held; releases it before the hook runs.
void RestControllerManager::startRecovery(const AuthToken& base, const BaseRestControllerError& error,
                                          TokenCompletion completion) {
    auto recovery = std::make_shared<Recovery>(error);
    recovery->waiters.push_back(std::move(completion));
    {
        std::lock_guard lock(m_mutex);
        m_recovery = recovery;
    }
    m_lock.unlock();

    auto self = shared_from_this();
    const auto timeout = m_options.recoveryTimeout;
    std::shared_ptr<platform::Clock> clock = m_options.timerClock;
    if (!clock) clock = platform::SystemClock::shared();
    clock->callAt(clock->now() + timeout, [self, recovery, timeout] {
        platform::GlobalQueue::async([self, recovery, timeout] {
            if (recovery->concluded.load()) return;
            restLogger()->error("The token recovery did not answer in time: its callers fail");
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
            self->concludeRecovery(recovery, BaseRestControllerError::underlying(UnderlyingError{
                                                 UnderlyingError::Domain::other, 0,
                                                 "the token recovery did not answer within " +
                                                     std::to_string(seconds) + " s"}));
        });
    });

    auto owner = this->delegate().lock();
    if (!owner) return concludeRecovery(recovery, error);
    owner->recoveryForToken(*this, base, error, m_authController,
                               [self, recovery](RestResult<AuthToken> recovered) {
                                   self->concludeRecovery(recovery, std::move(recovered));
                               });
}

void RestControllerManager::concludeRecovery(const std::shared_ptr<Recovery>& recovery, RestResult<AuthToken> outcome) {
    // A hook must answer once; an answer after the time-out is ignored.
    if (recovery->concluded.exchange(true)) return;
    auto takeWaiters = [this, recovery](const std::optional<BaseRestControllerError>& failure) {
        std::lock_guard lock(m_mutex);
        if (m_recovery == recovery) m_recovery.reset();
        ++m_attempts;
        m_lastFailure = failure;
        return std::move(recovery->waiters);
    };
    if (!outcome) {
        auto waiters = takeWaiters(outcome.error());
        for (auto& waiter : waiters) waiter(outcome.error());
        return;
    }
    auto self = shared_from_this();
    m_lock.lock([self, takeWaiters, token = outcome.value()] {
        self->setRefreshToken(token);
        auto waiters = takeWaiters(std::nullopt);
        self->m_lock.unlock();
        for (auto& waiter : waiters) waiter(token);
    });
}

void RestControllerManager::reloadToken(const AuthToken& base, TokenCompletion completion) {
    if (base.refreshExpiration && *base.refreshExpiration < m_options.clock->now())
        return completion(BaseRestControllerError::refreshTokenExpired());
    m_authController->requestAuthToken(base, [completion = std::move(completion)](RestResult<AuthToken> result) {
        if (result) return completion(std::move(result));
        const auto& error = result.error();
        if (const auto* http = error.httpValue()) {
            auto rebuilt = BaseRestControllerError::makeHTTPError(http->code, http->data);
            if (http->code == 400 || http->code == 401 || http->code == 403)
                return completion(BaseRestControllerError::refreshTokenRejected(std::move(rebuilt)));
            return completion(std::move(rebuilt));
        }
        completion(error);
    });
}

}  // namespace velisto
