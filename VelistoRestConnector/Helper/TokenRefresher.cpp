// The token supply of RestControllerManager: at most one refresh at a time,
// however many callers ask at once.
#include <atomic>

#include "RestLog.h"
#include "VelistoRestConnector/RestControllerManager.h"
#include "platform/GlobalQueue.h"

namespace velisto {

namespace {
constexpr double kMarginFactor = 0.2;
constexpr double kFallbackMarginSeconds = 10.0;
}  // namespace

void RestControllerManager::getToken(bool forceReloadToken, TokenCompletion completion) {
    auto self = shared_from_this();
    platform::GlobalQueue::async([self, forceReloadToken, completion = std::move(completion)]() mutable {
        // Taken before waiting, so a caller that waited through another
        // caller's refresh sees that the token changed meanwhile.
        AuthToken earlier = self->refreshToken();
        self->m_lock.lock([self, earlier = std::move(earlier), forceReloadToken, completion = std::move(completion)]() mutable {
            self->tokenWithLockHeld(earlier, forceReloadToken, std::move(completion));
        });
    });
}

void RestControllerManager::tokenWithLockHeld(const AuthToken& earlier, bool forceReloadToken,
                                              TokenCompletion completion) {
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
    restLogger()->info("Will reload");

    std::optional<BaseRestControllerError> recovering;
    {
        std::lock_guard lock(m_mutex);
        recovering = m_pendingRecovery;
    }
    if (recovering) {
        // The owner is already recovering from this failure; waiting here
        // could mean waiting for the user, or for ourselves.
        m_lock.unlock();
        return completion(*recovering);
    }

    auto delegate = this->delegate().lock();
    std::optional<AuthToken> injected = delegate ? delegate->injectedAuthTokenBeforeRefresh(*this) : std::nullopt;
    AuthToken base = injected ? *injected : refreshToken();
    delegate.reset();

    auto self = shared_from_this();
    reloadToken(base, [self, base, completion = std::move(completion)](RestResult<AuthToken> result) {
        if (result) {
            self->setRefreshToken(result.value());
            self->m_lock.unlock();
            return completion(result.value());
        }
        auto delegate = self->delegate().lock();
        if (!delegate) {
            self->m_lock.unlock();
            return completion(result.failure());
        }
        {
            std::lock_guard lock(self->m_mutex);
            self->m_pendingRecovery = result.failure();
        }
        // Recovery may ask the user: it runs without the lock held.
        self->m_lock.unlock();
        auto answered = std::make_shared<std::atomic<bool>>(false);
        delegate->recoveryForToken(
            *self, base, result.failure(), self->m_authController,
            [self, completion, answered](RestResult<AuthToken> recovered) {
                if (answered->exchange(true)) return;  // a hook must answer once; later answers are ignored
                if (!recovered) {
                    {
                        std::lock_guard lock(self->m_mutex);
                        self->m_pendingRecovery.reset();
                    }
                    return completion(recovered.failure());
                }
                self->m_lock.lock([self, token = recovered.value(), completion] {
                    self->setRefreshToken(token);
                    {
                        std::lock_guard lock(self->m_mutex);
                        self->m_pendingRecovery.reset();
                    }
                    self->m_lock.unlock();
                    completion(token);
                });
            });
    });
}

void RestControllerManager::reloadToken(const AuthToken& base, TokenCompletion completion) {
    if (base.refreshExpiration && *base.refreshExpiration < m_options.clock->now())
        return completion(BaseRestControllerError::refreshTokenExpired());
    m_authController->requestAuthToken(base, [completion = std::move(completion)](RestResult<AuthToken> result) {
        if (result) return completion(std::move(result));
        const auto& error = result.failure();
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
