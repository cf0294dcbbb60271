#pragma once

// A delaying proxy on loopback, as a server 20 ms away would feel: it takes TCP connections on
// 127.0.0.1 and forwards each to a Unix socket (the test server's), every piece of data in
// either direction handed on a fixed time after it arrived. Pieces keep their order; nothing is
// slowed but by the delay, so a request and its answer cost twice the delay and a pipeline of
// them the same.

#include <chrono>
#include <memory>
#include <string>

namespace bench {

class DelayProxy
{
public:
    // Listens on a free port of 127.0.0.1; each connection is forwarded to unixSocket.
    DelayProxy(const std::string &unixSocket, std::chrono::microseconds delayEachWay);
    ~DelayProxy();
    DelayProxy(const DelayProxy &) = delete;
    DelayProxy &operator=(const DelayProxy &) = delete;

    int port() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace bench
