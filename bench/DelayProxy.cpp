// The delaying proxy of DelayProxy.h: a thread that accepts, and two threads for each direction
// of each connection (one reads, one hands on what was read once its time has come).

#include "DelayProxy.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

// Relays each accepted TCP connection to the Unix socket through two queues, one for each
// direction. A reader stamps each piece with the time it is due and queues it; the writer on the
// other socket takes the pieces in order and sleeps until each is due. The delay is the same for
// every piece, so due times follow queue order: with 20 ms, pieces read at 0 and 1 ms leave at 20
// and 21. An empty piece carries the end of the stream through the same queue, behind the last
// data.
class DelayProxy::Impl
{
public:
    Impl(const std::string &unixSocket, std::chrono::microseconds delayEachWay)
        : m_target(unixSocket)
        , m_delay(delayEachWay)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_listener < 0)
            throw std::runtime_error("delay proxy: no socket");
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port; getsockname below reads the choice back into
        // address.
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listener, 64) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("delay proxy: cannot listen on loopback");
        m_port = ntohs(address.sin_port);
        // Started last, when the listener and the port are set, because the thread uses the
        // members from its first step.
        m_acceptor = std::thread([this] { accept(); });
    }
    // The shutdown wakes the acceptor from its blocking accept. It is joined before the loop, so
    // nothing adds to m_threads while the loop runs. The other threads end with their connections,
    // so this waits until the clients have closed theirs.
    ~Impl()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_acceptor.join();
        for (auto &thread : m_threads)
            thread.join();
    }
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;

    int port() const { return m_port; }

private:
    using Clock = std::chrono::steady_clock;

    struct Piece
    {
        Clock::time_point due;
        std::string bytes; // empty: the sender closed its end
    };
    struct Direction
    {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<Piece> pieces;
    };

    void accept()
    {
        for (;;) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            // One byte less than the array holds, so that the zero already there ends the path.
            m_target.copy(address.sun_path, sizeof address.sun_path - 1);
            if (server < 0 || ::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                ::close(client);
                if (server >= 0)
                    ::close(server);
                continue;
            }
            const int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // Both threads of a direction hold the shared pointer, so the queue lives until the
            // second of them has ended.
            auto up = std::make_shared<Direction>();
            auto down = std::make_shared<Direction>();
            m_threads.emplace_back([this, client, up] { read(client, *up); });
            m_threads.emplace_back([this, server, up] { write(server, *up); });
            m_threads.emplace_back([this, server, down] { read(server, *down); });
            m_threads.emplace_back([this, client, down] { write(client, *down); });
        }
    }

    void read(int from, Direction &direction)
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(from, buffer, sizeof buffer);
            // The due time is taken on arrival, before waiting for the queue's lock. End of stream
            // and a read error both give an empty piece.
            Piece piece { Clock::now() + m_delay, n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "" };
            {
                const std::lock_guard<std::mutex> lock(direction.mutex);
                direction.pieces.push_back(std::move(piece));
            }
            direction.arrived.notify_one();
            if (n <= 0) {
                closeHalf(from);
                return;
            }
        }
    }

    void write(int to, Direction &direction)
    {
        for (;;) {
            Piece piece;
            {
                std::unique_lock<std::mutex> lock(direction.mutex);
                direction.arrived.wait(lock, [&] { return !direction.pieces.empty(); });
                piece = std::move(direction.pieces.front());
                direction.pieces.pop_front();
            }
            // Sleeps with the lock released, so the reader goes on queueing and stamping
            // meanwhile; the delays of waiting pieces overlap instead of adding up.
            std::this_thread::sleep_until(piece.due);
            if (piece.bytes.empty()) {
                // The other end closed: so does this one's writing side.
                ::shutdown(to, SHUT_WR);
                closeHalf(to);
                return;
            }
            std::size_t sent = 0;
            while (sent < piece.bytes.size()) {
                const ssize_t n = ::write(to, piece.bytes.data() + sent, piece.bytes.size() - sent);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
        }
    }

    // Each socket is read by one direction's reader and written by the other's writer; the
    // second of them to end closes it.
    void closeHalf(int socket)
    {
        // A socket closed while its other thread still used it could have its number given to a
        // new connection, so the first call only notes it in m_halfClosed.
        const std::lock_guard<std::mutex> lock(m_closing);
        for (auto it = m_halfClosed.begin(); it != m_halfClosed.end(); ++it) {
            if (*it == socket) {
                m_halfClosed.erase(it);
                ::close(socket);
                return;
            }
        }
        m_halfClosed.push_back(socket);
    }

    std::string m_target;
    std::chrono::microseconds m_delay;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_acceptor;
    std::vector<std::thread> m_threads;
    std::mutex m_closing;
    std::vector<int> m_halfClosed;
};

DelayProxy::DelayProxy(const std::string &unixSocket, std::chrono::microseconds delayEachWay)
    : m_impl(std::make_unique<Impl>(unixSocket, delayEachWay))
{ }

// Defined here, where Impl is complete, because the unique_ptr has to delete it.
DelayProxy::~DelayProxy() = default;

int DelayProxy::port() const
{
    return m_impl->port();
}

} // namespace bench
