// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/session.h"

#include "server/database.h"
#include "server/log.h"
#include "server/reg_commit.h"
#include "server/registration.h"
#include "server/signongate.h"
#include "server/storepool.h"
#include "xwb/cipher.h"
#include "xwb/message.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstddef>

namespace server {

void SessionRegistry::setLimits(const AdmissionLimits& limits)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPolicy.setLimits(limits);
}

AdmissionPolicy::Decision SessionRegistry::admit(const std::string& address)
{
    std::shared_ptr<Session> dropped;
    AdmissionPolicy::Decision decision;
    bool logIt = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        decision = mPolicy.admit(address);
        if (!decision.dropped)
            return decision;
        auto it = mByTicket.find(*decision.dropped);
        if (it != mByTicket.end()) {
            dropped = it->second.lock();
            mByTicket.erase(it);
        }
        // Under a flood this happens for every connection: one line a minute says so.
        const auto now = std::chrono::steady_clock::now();
        logIt = mDropLoggedAt == std::chrono::steady_clock::time_point {}
            || now - mDropLoggedAt >= std::chrono::minutes(1);
        if (logIt)
            mDropLoggedAt = now;
    }
    if (dropped) {
        if (logIt)
            spdlog::warn("{}: no place left; closing the oldest session not signed on of the address holding the most "
                         "(further ones this minute not logged)",
                address);
        dropped->stop();
    }
    return decision;
}

void SessionRegistry::setSignedOn(Ticket ticket, bool signedOn)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPolicy.setSignedOn(ticket, signedOn);
}

void SessionRegistry::release(Ticket ticket)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPolicy.release(ticket);
    mByTicket.erase(ticket);
}

void SessionRegistry::add(const std::shared_ptr<Session>& session, Ticket ticket)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mSessions[session.get()] = session;
    if (ticket != 0)
        mByTicket[ticket] = session;
}

void SessionRegistry::remove(const Session* session)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mSessions.erase(session);
}

std::size_t SessionRegistry::size() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSessions.size();
}

std::size_t SessionRegistry::waiting() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mPolicy.waiting();
}

void SessionRegistry::stopAll()
{
    std::vector<std::shared_ptr<Session>> live;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (auto& entry : mSessions) {
            if (auto session = entry.second.lock())
                live.push_back(std::move(session));
        }
    }
    for (auto& session : live)
        session->stop();
}

namespace {

    void wipe(xwb::Request& request)
    {
        for (auto& param : request.params) {
            sodium_memzero(param.value.data(), param.value.size());
            for (auto& pair : param.mult)
                sodium_memzero(pair.second.data(), pair.second.size());
        }
    }

    // Consumed input that may hold codes is dropped from the buffer as well as from the request.
    void wipeFront(std::string& input, std::size_t bytes)
    {
        sodium_memzero(input.data(), std::min(bytes, input.size()));
    }

    // The address's sign-on turn ends with the judgement. The others (the access code's, the user's) last while a
    // wrong answer is held back, so guesses at one access code are judged no faster than that from however many
    // addresses, while other clerks at the address go on. Returns what holds them (null: nothing held); they are
    // given back when it goes, whichever way.
    std::shared_ptr<void> keepTurns(
        SignonGate& gate, const std::vector<std::string>& keys, std::chrono::milliseconds delay)
    {
        std::vector<std::string> now;
        std::vector<std::string> later;
        for (const auto& key : keys)
            (delay.count() > 0 && key.rfind("ip:", 0) != 0 ? later : now).push_back(key);
        gate.release(now);
        if (later.empty())
            return nullptr;
        return std::shared_ptr<std::vector<std::string>>(
            new std::vector<std::string>(std::move(later)), [&gate](std::vector<std::string>* held) {
                gate.release(*held);
                delete held;
            });
    }

    // Dropping the decoder's finished elements costs a move of the element under way; doing it only past
    // this much keeps that cost small per byte read, and keeps the buffer near one element.
    constexpr std::size_t kDiscardAbove = std::size_t { 64 } * 1024;

} // namespace

Session::Session(asio::ip::tcp::socket socket, SessionHost& host, NetworkShare& share, std::string peerAddress,
    const AdmissionPolicy::Decision& admission)
    : mSocket(std::move(socket))
    , mExecutor(mSocket.get_executor())
    , mDeadline(mExecutor)
    , mDelay(mExecutor)
    , mHost(host)
    , mShare(share)
    , mAdmission(admission.admission)
    , mTicket(admission.ticket)
{
    mState.peerAddress = std::move(peerAddress);
    mShare.sessions.fetch_add(1, std::memory_order_relaxed);
    // Requests and replies are single frames; a reply's tail must not wait for the peer's delayed ACK.
    asio::error_code ignored;
    mSocket.set_option(asio::ip::tcp::no_delay(true), ignored);
    // Plain replies are first tried straight away (see write()); a full send buffer must not block the thread.
    mSocket.non_blocking(true, ignored);
    if (mHost.tls != nullptr)
        mTls.emplace(std::move(mSocket), *mHost.tls);
}

Session::~Session()
{
    mHost.registry.remove(this);
    if (mAdmission == Admission::Admitted)
        mHost.registry.release(mTicket);
    mShare.sessions.fetch_sub(1, std::memory_order_relaxed);
}

asio::ip::tcp::socket& Session::socket() { return mTls ? mTls->next_layer() : mSocket; }

void Session::start()
{
    mHost.registry.add(shared_from_this(), mTicket);
    asio::dispatch(mExecutor, [self = shared_from_this()] {
        self->mStartedAt = SteadyClock::now();
        self->mResumedAt = self->mStartedAt;
        if (!self->mTls) {
            self->processInput();
            return;
        }
        self->armDeadline(self->mStartedAt + self->mHost.config.firstMessageTimeout);
        self->mTls->async_handshake(asio::ssl::stream_base::server, [self](const asio::error_code& error) {
            if (self->mClosed)
                return;
            if (error) {
                spdlog::info("{}: TLS handshake failed ({}), closing", self->mState.peerAddress, error.message());
                self->close();
                return;
            }
            self->processInput();
        });
    });
}

void Session::stop()
{
    asio::post(mExecutor, [self = shared_from_this()] { self->close(); });
}

void Session::readMore()
{
    if (mReading || mClosed)
        return;
    mReading = true;
    auto handler
        = [self = shared_from_this()](const asio::error_code& error, std::size_t bytes) { self->onRead(error, bytes); };
    if (mTls)
        mTls->async_read_some(asio::buffer(mReadBuffer), std::move(handler));
    else
        mSocket.async_read_some(asio::buffer(mReadBuffer), std::move(handler));
}

void Session::onRead(const asio::error_code& error, std::size_t bytes)
{
    mReading = false;
    if (error) {
        // End of stream, a reset or our own close: nothing to answer.
        close();
        return;
    }
    mLastByteAt = SteadyClock::now();
    if (mInput.empty() && !mDecoder.inMessage())
        mMessageStartedAt = mLastByteAt;
    mInput.append(mReadBuffer.data(), bytes);
    processInput();
}

xwb::RequestLimits Session::currentLimits() const
{
    // Strangers get little: a handshake and the sign-on calls are short, with no lists. Only a signed-on
    // user may send the large lists of a save.
    const Config& config = mHost.config;
    xwb::RequestLimits limits;
    limits.maxValueBytes = config.maxValueBytes;
    if (!mConnected) {
        limits.maxMessageBytes = config.maxHandshakeMessageBytes;
        limits.maxListPairs = 0;
    } else if (!mState.signedOn) {
        limits.maxMessageBytes = config.maxSignonMessageBytes;
        limits.maxListPairs = 16;
    } else {
        limits.maxMessageBytes = config.maxMessageBytes;
        limits.maxListPairs = config.maxListPairs;
    }
    limits.maxValueBytes = std::min(limits.maxValueBytes, limits.maxMessageBytes);
    return limits;
}

void Session::processInput()
{
    if (mClosed || mBusy)
        return;
    if (!mInput.empty()) {
        xwb::Request request;
        mDecoder.setLimits(currentLimits());
        const xwb::Decoded decoded = mDecoder.decode(mInput, request);
        if (decoded.status == xwb::DecodeStatus::Complete) {
            const bool secret = isSlowCall(request.name);
            if (secret) {
                // The sign-on calls carry codes: no copy may outlive the call in this session's buffers.
                wipeFront(mInput, decoded.consumed);
                sodium_memzero(mReadBuffer.data(), mReadBuffer.size());
            }
            mInput.erase(0, decoded.consumed);
            // What follows arrived with this message, so its clock starts now at the latest.
            mMessageStartedAt = mLastByteAt;
            handle(request);
            if (secret)
                wipe(request);
            return;
        }
        if (decoded.status == xwb::DecodeStatus::Malformed) {
            mBusy = true;
            spdlog::warn("{}: unreadable request ({}), closing", mState.peerAddress, decoded.error);
            // The rest of the stream cannot be framed any more, so the connection ends after the reply.
            if (!mConnected)
                send(xwb::encodeValueReply("reject"), true);
            else
                send(xwb::encodeSecurityError(
                         "The request could not be read (" + decoded.error + "); the connection is closed."),
                    true);
            return;
        }
        if (const std::size_t done = mDecoder.discardable(); done > kDiscardAbove) {
            mInput.erase(0, done);
            mDecoder.discard(done);
        }
    }
    armInputDeadline();
    readMore();
}

void Session::armInputDeadline()
{
    const Config& config = mHost.config;
    const auto now = SteadyClock::now();
    const bool inMessage = !mInput.empty() || mDecoder.inMessage();
    // A message is timed from its first byte, or from when reading went on after a call if that was later:
    // bytes that came while a call ran were not waiting on the peer. A byte now and then does not extend
    // the whole message's deadline.
    const auto messageDeadline = std::min(std::max(mLastByteAt, mResumedAt) + config.inMessageTimeout,
        std::max(mMessageStartedAt, mResumedAt) + config.messageDeadline);
    SteadyClock::time_point deadline;
    if (!mConnected) {
        const auto first
            = mAdmission == Admission::Admitted ? config.firstMessageTimeout : config.refusedFirstMessageTimeout;
        deadline = mStartedAt + first;
        if (inMessage)
            deadline = std::min(deadline, messageDeadline);
    } else if (inMessage) {
        deadline = messageDeadline;
    } else {
        deadline = now + (mState.signedOn ? mSite.brokerTimeout : config.preSignonIdleTimeout);
    }
    // Keep-alives do not stretch this one: a session gets so long to sign on, from its connect.
    if (!mState.signedOn)
        deadline = std::min(deadline, mStartedAt + config.signonDeadline);
    armDeadline(deadline);
}

void Session::handle(xwb::Request& request)
{
    mBusy = true;
    clearDeadline();
    if (!mConnected) {
        handleHandshake(request);
        return;
    }
    if (request.isCommand) {
        handleCommand(request);
        return;
    }
    spdlog::debug("{}: {}", mState.peerAddress, log::printable(request.name));
    const std::string& name = request.name;
    // The keep-alive, and the sign-on calls but the two that check codes while nobody is signed on (the
    // rights are read only once someone is), need no store: they are answered here, never queued behind one.
    if (name == "XWB IM HERE" || (!mState.signedOn && isSignonProcedure(name) && !isSlowCall(name))) {
        CallContext context { *mShare.db, mHost.config, mSite, mHost.cipher, mState, mHost.signonShared };
        finishCall(handleCall(context, request), request.wantReply);
        return;
    }
    if (isSlowCall(name)) {
        runSlowCall(request);
        return;
    }
    if (isWriteProcedure(name) && !accessRefusal(mState, name)) {
        runOnWriter(std::move(request));
        return;
    }
    runOn(mHost.readers, std::move(request));
}

void Session::handleHandshake(const xwb::Request& request)
{
    if (!request.isCommand || request.name != "TCPConnect") {
        send(xwb::encodeValueReply("reject"), true);
        return;
    }
    if (mAdmission != Admission::Admitted) {
        spdlog::warn("{}: every place is taken by a signed-on session, connection refused", mState.peerAddress);
        send(xwb::encodeValueReply("reject"), true);
        return;
    }
    if (request.params.size() >= 3)
        mState.clientName = request.params[2].value;
    auto work = asio::make_work_guard(mExecutor);
    mHost.readers.post([self = shared_from_this(), work](Database* db) mutable {
        std::optional<SiteSettings> site;
        if (db != nullptr) {
            try {
                site = loadSiteSettings(*db, self->mHost.config);
            } catch (const std::exception& e) {
                spdlog::error("{}: cannot read the site settings: {}", self->mState.peerAddress, e.what());
            }
        }
        asio::post(self->mExecutor, [self, site = std::move(site)]() mutable {
            if (self->mClosed)
                return;
            if (!site) {
                self->send(xwb::encodeValueReply("reject"), true);
                return;
            }
            self->mSite = std::move(*site);
            self->mConnected = true;
            self->send(xwb::encodeValueReply("accept"), false);
        });
        work.reset();
    });
}

void Session::handleCommand(const xwb::Request& request)
{
    if (request.name == "#BYE#") {
        send(xwb::encodeValueReply("#BYE#"), true);
        return;
    }
    if (request.name == "TCPConnect") {
        send(xwb::encodeValueReply("accept"), false);
        return;
    }
    send(xwb::encodeSecurityError("The command '" + log::printable(request.name) + "' is not supported."), false);
}

void Session::runOn(StorePool& pool, xwb::Request request)
{
    // While the call runs elsewhere the session is busy, so no handler of this session touches the state.
    auto work = asio::make_work_guard(mExecutor);
    pool.post([self = shared_from_this(), request = std::move(request), work](Database* db) mutable {
        CallOutcome outcome;
        if (db != nullptr) {
            CallContext context { *db, self->mHost.config, self->mSite, self->mHost.cipher, self->mState,
                self->mHost.signonShared };
            outcome = handleReadCall(context, request);
        } else {
            outcome.frame = xwb::encodeSecurityError(
                "The server cannot open its database; " + request.name + " was not run. The fault is in its log.");
        }
        const bool reply = request.wantReply;
        asio::post(self->mExecutor,
            [self, outcome = std::move(outcome), reply]() mutable { self->finishCall(std::move(outcome), reply); });
        work.reset();
    });
}

void Session::runSlowCall(const xwb::Request& request)
{
    // The Argon2id work must not hold a network thread. While it runs the session is busy, so no other
    // handler of this session touches the state. The gate runs one attempt per address and access code at
    // a time; a waiting attempt holds no thread.
    auto work = asio::make_work_guard(mExecutor);
    auto held = std::shared_ptr<xwb::Request>(new xwb::Request(request), [](xwb::Request* r) {
        wipe(*r);
        delete r;
    });
    auto keys = mHost.signonGate.atKnownPlace(signonAttemptKeys(mState, mHost.cipher, request));
    const bool signOnCall = request.name == "XUS AV CODE";
    mHost.signonGate.submit(keys, [self = shared_from_this(), held, work, keys, signOnCall]() {
        self->mHost.signon.post([self, held, work, keys, signOnCall](Database* db) mutable {
            CallOutcome outcome;
            if (db != nullptr) {
                CallContext context { *db, self->mHost.config, self->mSite, self->mHost.cipher, self->mState,
                    self->mHost.signonShared };
                outcome = handleCall(context, *held);
            } else {
                outcome.frame = xwb::encodeSecurityError(
                    "The server cannot open its database; the sign-on was not run. The fault is in its log.");
            }
            // Right codes (signed on, or to change the verify code first) make this a known place for them.
            if (signOnCall && (self->mState.signedOn || self->mState.pendingDuz != 0))
                self->mHost.signonGate.rememberRight(keys);
            auto turns = keepTurns(self->mHost.signonGate, keys, outcome.delay);
            const bool reply = held->wantReply;
            held.reset();
            asio::post(
                self->mExecutor, [self, outcome = std::move(outcome), reply, turns = std::move(turns)]() mutable {
                    if (turns && !self->mClosed) {
                        // Given back when the wait is over, or when the session closes first. One timer each, so a
                        // later attempt of this session cannot cut an earlier one's wait short.
                        auto timer = std::make_shared<asio::steady_timer>(self->mExecutor, outcome.delay);
                        auto& holds = self->mTurnHolds;
                        holds.erase(
                            std::remove_if(holds.begin(), holds.end(), [](const auto& t) { return t.expired(); }),
                            holds.end());
                        holds.push_back(timer);
                        timer->async_wait([timer, turns = std::move(turns)](const asio::error_code&) {});
                    }
                    self->finishCall(std::move(outcome), reply);
                });
            work.reset();
        });
    });
}

void Session::runOnWriter(xwb::Request request)
{
    auto work = asio::make_work_guard(mExecutor);
    auto outcome = std::make_shared<CallOutcome>();
    const bool reply = request.wantReply;
    const std::string name = request.name;
    // What the call remembers for the session (the patient saved) must not outlive a commit that failed.
    auto before = std::make_shared<RegSession>(mState.reg);
    auto self = shared_from_this();
    try {
        mHost.writer.submit(
            [self, request = std::move(request), outcome](Database& db) {
                CallContext context { db, self->mHost.config, self->mSite, self->mHost.cipher, self->mState,
                    self->mHost.signonShared };
                *outcome = handleCall(context, request);
                return true;
            },
            [self, outcome, before, work, reply, name](bool committed, const std::exception_ptr& error) mutable {
                if (!committed) {
                    std::string detail = "the commit failed";
                    try {
                        if (error)
                            std::rethrow_exception(error);
                    } catch (const std::exception& e) {
                        detail = e.what();
                    } catch (...) {
                    }
                    self->mState.reg = *before;
                    outcome->frame = xwb::encodeSecurityError("Not saved: " + faultRefusal(name, detail));
                }
                asio::post(self->mExecutor, [self, outcome, reply] { self->finishCall(std::move(*outcome), reply); });
                work.reset();
            });
    } catch (const std::exception& e) {
        finishCall({ xwb::encodeSecurityError(faultRefusal(name, e.what())), {} }, reply);
    }
}

void Session::finishCall(CallOutcome outcome, bool reply)
{
    if (mClosed)
        return;
    if (mState.signedOn != mCountedSignedOn && mAdmission == Admission::Admitted) {
        mCountedSignedOn = mState.signedOn;
        mHost.registry.setSignedOn(mTicket, mCountedSignedOn);
    }
    if (!reply) {
        mBusy = false;
        mResumedAt = SteadyClock::now();
        // Posted, not called, so a stream of no-reply requests cannot grow the stack.
        asio::post(mExecutor, [self = shared_from_this()] { self->processInput(); });
        return;
    }
    send(std::move(outcome.frame), false, outcome.delay);
}

void Session::send(std::string frame, bool closeAfter, std::chrono::milliseconds delay)
{
    mOutput = std::move(frame);
    if (delay.count() > 0) {
        mDelay.expires_after(delay);
        mDelay.async_wait([self = shared_from_this(), closeAfter](const asio::error_code& error) {
            if (error || self->mClosed)
                return;
            self->write(closeAfter);
        });
        return;
    }
    write(closeAfter);
}

void Session::write(bool closeAfter)
{
    // A peer that stops reading would hold the session forever; give it the idle time to take the reply.
    armDeadline(SteadyClock::now() + (mState.signedOn ? mSite.brokerTimeout : mHost.config.preSignonIdleTimeout));
    if (mTls) {
        asio::async_write(*mTls, asio::buffer(mOutput),
            [self = shared_from_this(), closeAfter](const asio::error_code& writeError, std::size_t) {
                if (writeError) {
                    self->close();
                    return;
                }
                self->onWritten(closeAfter);
            });
        return;
    }
    // Most replies fit the socket's send buffer: send them at once rather than through a completion handler,
    // and leave to the loop only what does not fit.
    asio::error_code error;
    const std::size_t sent = mSocket.non_blocking() ? mSocket.write_some(asio::buffer(mOutput), error) : 0;
    if (error && error != asio::error::would_block) {
        close();
        return;
    }
    if (sent == mOutput.size()) {
        onWritten(closeAfter);
        return;
    }
    asio::async_write(mSocket, asio::buffer(mOutput) + sent,
        [self = shared_from_this(), closeAfter](const asio::error_code& writeError, std::size_t) {
            if (writeError) {
                self->close();
                return;
            }
            self->onWritten(closeAfter);
        });
}

void Session::onWritten(bool closeAfter)
{
    if (closeAfter) {
        close();
        return;
    }
    mBusy = false;
    mResumedAt = SteadyClock::now();
    mOutput = std::string();
    if (mInput.empty()) {
        processInput(); // only arms the deadline and reads, so this cannot recurse
        return;
    }
    // More requests are already here: take them in a fresh handler, so other sessions of this thread
    // get their turn between them and the stack stays flat.
    asio::post(mExecutor, [self = shared_from_this()] { self->processInput(); });
}

void Session::armDeadline(SteadyClock::time_point deadline)
{
    mDeadlineAt = deadline;
    if (!mTimerArmed || deadline < mTimerAt)
        startDeadlineTimer(deadline);
}

void Session::clearDeadline()
{
    // The timer stays armed; when it fires with no deadline set it simply lapses.
    mDeadlineAt = SteadyClock::time_point::max();
}

void Session::startDeadlineTimer(SteadyClock::time_point expiry)
{
    const std::uint64_t generation = ++mTimerGeneration;
    mTimerAt = expiry;
    mTimerArmed = true;
    mDeadline.expires_at(expiry);
    mDeadline.async_wait([self = shared_from_this(), generation](
                             const asio::error_code& error) { self->onDeadlineTimer(error, generation); });
}

void Session::onDeadlineTimer(const asio::error_code& error, std::uint64_t generation)
{
    // A wait replaced by an earlier one, or already queued when it was, sees a stale generation.
    if (generation != mTimerGeneration || mClosed)
        return;
    mTimerArmed = false;
    if (error || mDeadlineAt == SteadyClock::time_point::max())
        return;
    if (SteadyClock::now() < mDeadlineAt) {
        startDeadlineTimer(mDeadlineAt);
        return;
    }
    spdlog::debug("{}: time-out, closing", mState.peerAddress);
    close();
}

void Session::close()
{
    if (mClosed)
        return;
    mClosed = true;
    ++mTimerGeneration;
    mDeadline.cancel();
    mDelay.cancel();
    for (auto& hold : mTurnHolds) {
        if (auto timer = hold.lock())
            timer->cancel();
    }
    asio::error_code ignored;
    socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
}

} // namespace server
