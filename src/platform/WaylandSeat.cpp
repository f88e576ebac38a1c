// SPDX-License-Identifier: GPL-3.0-or-later
// A minimal Wayland client: wl_display.get_registry and wl_display.sync, then the registry's
// global events up to the sync's done event (the wire format of the Wayland protocol: 32-bit
// words in host order, a header of object id and size << 16 | opcode).
#include "platform/WaylandSeat.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Interrupted.h"

namespace quarzel {

namespace {

constexpr std::uint32_t kDisplayId = 1;
constexpr std::uint32_t kRegistryId = 2;
constexpr std::uint32_t kCallbackId = 3;
constexpr std::uint32_t kGetRegistry = 1; // wl_display requests
constexpr std::uint32_t kSync = 0;
constexpr std::uint32_t kGlobal = 0;       // wl_registry event
constexpr std::uint32_t kDone = 0;         // wl_callback event
constexpr std::size_t kMaxReply = 1 << 20; // far more globals than any compositor has

class TFd {
  public:
    explicit TFd(int Fd) : FFd(Fd) {}
    ~TFd() {
        if (FFd >= 0) ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

  private:
    int FFd;
};

std::uint32_t Word(const std::vector<unsigned char>& Buf, std::size_t At) {
    std::uint32_t w;
    std::memcpy(&w, Buf.data() + At, sizeof w);
    return w;
}

// Whether a wl_registry.global event's arguments (name, interface, version) name a wl_seat.
bool IsSeat(const std::vector<unsigned char>& Buf, std::size_t Args, std::size_t End) {
    if (Args + 8 > End) return false;
    const std::uint32_t len = Word(Buf, Args + 4); // with its terminating NUL
    static const char seat[] = "wl_seat";
    return len == sizeof seat && Args + 8 + len <= End && std::memcmp(Buf.data() + Args + 8, seat, len) == 0;
}

bool SendAll(int Fd, const std::uint32_t* Words, std::size_t Count) {
    const auto* p = reinterpret_cast<const char*>(Words);
    std::size_t left = Count * sizeof(std::uint32_t);
    while (left > 0) {
        const ssize_t n = RetryInterrupted([&] { return ::send(Fd, p, left, MSG_NOSIGNAL); });
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string WaylandSocketPath() {
    if (const char* s = std::getenv("WAYLAND_SOCKET"); s && *s) return {};
    const char* display = std::getenv("WAYLAND_DISPLAY");
    std::string name = display && *display ? display : "wayland-0";
    if (name.front() == '/') return name;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    return std::string(runtime) + "/" + name;
}

std::optional<bool> WaylandHasSeat(const std::string& SocketPath, int TimeoutMs) {
    sockaddr_un addr{};
    if (SocketPath.empty() || SocketPath.size() >= sizeof addr.sun_path) return std::nullopt;
    const TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0) return std::nullopt;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, SocketPath.c_str(), SocketPath.size() + 1);
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return std::nullopt;

    const std::uint32_t hello[] = {kDisplayId, (12u << 16) | kGetRegistry, kRegistryId,
                                   kDisplayId, (12u << 16) | kSync,        kCallbackId};
    if (!SendAll(fd.Get(), hello, std::size(hello))) return std::nullopt;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    std::vector<unsigned char> buf;
    std::size_t at = 0; // start of the next unread message
    bool seat = false;
    for (;;) {
        // Every complete message so far.
        while (buf.size() - at >= 8) {
            const std::uint32_t object = Word(buf, at);
            const std::uint32_t sizeOp = Word(buf, at + 4);
            const std::size_t size = sizeOp >> 16;
            if (size < 8 || size % 4 != 0) return std::nullopt; // not a compositor
            if (buf.size() - at < size) break;
            const std::uint32_t opcode = sizeOp & 0xffff;
            if (object == kRegistryId && opcode == kGlobal) seat = seat || IsSeat(buf, at + 8, at + size);
            if (object == kCallbackId && opcode == kDone) return seat;
            at += size;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || buf.size() > kMaxReply) return std::nullopt;
        pollfd p{fd.Get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue; // with the time that is left now
        if (ready <= 0) return std::nullopt;
        unsigned char chunk[4096];
        const ssize_t n = RetryInterrupted([&] { return ::recv(fd.Get(), chunk, sizeof chunk, 0); });
        if (n <= 0) return std::nullopt; // closed before it answered
        buf.insert(buf.end(), chunk, chunk + n);
    }
}

} // namespace quarzel
