// SPDX-License-Identifier: GPL-3.0-or-later
// The seat question against a scripted compositor on a real socket: what the client asks, how it
// reads globals arriving in any pieces, and every way the other end can fail to answer.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/WaylandSeat.h"
#include "support/TempDir.h"

namespace quarzel {
namespace {

using Bytes = std::vector<unsigned char>;

// Appends the word in the machine's own byte order, which is what the Wayland wire format uses, so
// no swapping is needed.
void Put(Bytes& B, std::uint32_t W) {
    const auto* p = reinterpret_cast<const unsigned char*>(&W);
    B.insert(B.end(), p, p + 4);
}

// wl_registry (object 2).global(name, interface, version)
Bytes Global(std::uint32_t Name, const std::string& Interface) {
    // The length word counts the closing NUL but not the padding, while the bytes that follow are
    // filled up to a multiple of four: "wl_shm" gives len 7 and padded 8.
    const std::uint32_t len = static_cast<std::uint32_t>(Interface.size() + 1);
    const std::uint32_t padded = (len + 3) & ~3u;
    Bytes b;
    Put(b, 2);
    // The upper 16 bits hold the size of the whole message, header included, and the lower 16 the
    // opcode. For "wl_seat" that is 8 + 4 + 4 + 8 + 4 = 28 bytes.
    Put(b, ((8 + 4 + 4 + padded + 4) << 16) | 0);
    Put(b, Name);
    Put(b, len);
    b.insert(b.end(), Interface.begin(), Interface.end());
    // Adds the NUL and the padding in one go: for "wl_shm" 8 - 7 + 1 = 2 zero bytes after the six
    // letters.
    b.resize(b.size() + (padded - len + 1), 0);
    Put(b, 1);
    return b;
}

// wl_callback (object 3).done(serial)
Bytes Done() {
    Bytes b;
    Put(b, 3);
    Put(b, (12u << 16) | 0);
    Put(b, 7);
    return b;
}

Bytes Join(std::initializer_list<Bytes> Parts) {
    Bytes all;
    for (const Bytes& p : Parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// What a client must send: wl_display.get_registry(new id 2), wl_display.sync(new id 3).
Bytes Hello() {
    Bytes b;
    // Two messages of 12 bytes, an 8-byte header and one new id each, both sent to object 1, the
    // display. The ids 2 and 3 are the objects that Global and Done address in their replies.
    for (std::uint32_t w : {1u, (12u << 16) | 1u, 2u, 1u, (12u << 16) | 0u, 3u})
        Put(b, w);
    return b;
}

// A compositor that reads the client's requests and answers with a script.
class TFakeCompositor {
  public:
    // The socket is bound and listening before the thread starts, so a client may connect as soon
    // as the constructor returns, even if accept has not been reached. Piece must be at least 1
    // when there is a reply to send, as it is the step of the sending loop.
    TFakeCompositor(Bytes Reply, std::size_t Piece, bool Answer)
        : FPath(FDir.Str() + "/wayland-test"), FListen(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, FPath.c_str());
        EXPECT_EQ(::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(FListen, 1), 0);
        FThread = std::thread([this, Reply = std::move(Reply), Piece, Answer] {
            const int c = ::accept(FListen, nullptr, nullptr);
            if (c < 0) return;
            // A stream socket may deliver the 24 bytes in several parts, so the loop reads on
            // until all are there. If the client hangs up early, the missing bytes stay zero and
            // the comparison with Hello shows it.
            Bytes got(Hello().size());
            std::size_t have = 0;
            while (have < got.size()) {
                const ssize_t n = ::recv(c, got.data() + have, got.size() - have, 0);
                if (n <= 0) break;
                have += static_cast<std::size_t>(n);
            }
            Received = got;
            // The last piece may be shorter than the others. MSG_NOSIGNAL turns a client that has
            // already hung up into a failed send; without it SIGPIPE would end the whole test
            // program.
            for (std::size_t at = 0; Answer && at < Reply.size(); at += Piece)
                (void)::send(c, Reply.data() + at, std::min(Piece, Reply.size() - at), MSG_NOSIGNAL);
            if (!Answer) { // keeps the line open and says nothing until the client gives up
                char x;
                (void)::recv(c, &x, 1, 0);
            }
            ::close(c);
        });
    }
    // Finish may have joined the thread already, hence the check. The listening socket is closed
    // only after the join, because the thread uses it in accept.
    ~TFakeCompositor() {
        if (FThread.joinable()) FThread.join();
        ::close(FListen);
    }
    // The thread holds a pointer to this object, so it must stay where it was built.
    TFakeCompositor(const TFakeCompositor&) = delete;
    TFakeCompositor& operator=(const TFakeCompositor&) = delete;
    const std::string& Path() const { return FPath; }
    // What the client sent, once the conversation is over.
    Bytes Finish() {
        // The join also makes Received readable without a lock, since the thread writes it before
        // ending. Call this once per object: a second join would throw.
        FThread.join();
        return Received;
    }

  private:
    Bytes Received;
    // The order of these members matters: FPath is built from FDir, so the directory has to be
    // declared first.
    testing::TTempDir FDir{"quarzel-wayland"};
    std::string FPath;
    int FListen;
    std::thread FThread;
};

TEST(WaylandSeat, TellsWhetherTheCompositorOffersASeat) {
    struct TCase {
        const char* What;
        Bytes Reply;
        std::size_t Piece;
        std::optional<bool> Expected;
    };
    // False needs a finished list: a seat followed by a hang-up without done gives no answer, not
    // true. The sixteen zero bytes announce a message size of 0, less than the header itself.
    const TCase cases[] = {
        {"a seat among the globals", Join({Global(1, "wl_compositor"), Global(2, "wl_seat"), Done()}), 4096,
         true},
        {"no seat", Join({Global(1, "wl_compositor"), Global(2, "wl_shm"), Done()}), 4096, false},
        {"a longer name that begins like a seat", Join({Global(1, "wl_seat_extra"), Done()}), 4096, false},
        {"the answer one byte at a time", Join({Global(1, "wl_output"), Global(5, "wl_seat"), Done()}), 1,
         true},
        {"closed before the sync is done", Join({Global(2, "wl_seat")}), 4096, std::nullopt},
        {"not a compositor", Bytes(16, 0), 4096, std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TFakeCompositor compositor(c.Reply, c.Piece, true);
        EXPECT_EQ(WaylandHasSeat(compositor.Path(), 10000), c.Expected);
        EXPECT_EQ(compositor.Finish(), Hello()) << "the client's requests";
    }
}

TEST(WaylandSeat, NoAnswerIsNoAnswer) {
    {
        // Nobody calls Finish here, so the destructor joins a thread that waits in recv until the
        // client closes its end. A client that left its socket open would hang the test at the end
        // of this block.
        TFakeCompositor silent({}, 1, false);
        EXPECT_EQ(WaylandHasSeat(silent.Path(), 100), std::nullopt);
    }
    const testing::TTempDir dir("quarzel-wayland");
    EXPECT_EQ(WaylandHasSeat(dir.Str() + "/no-such-socket"), std::nullopt);
    EXPECT_EQ(WaylandHasSeat(""), std::nullopt);
    EXPECT_EQ(WaylandHasSeat(std::string(200, 'x')), std::nullopt); // longer than a socket name
}

// The variables for the life of the object (unset where the value is null), restored afterwards.
class TEnv {
  public:
    TEnv(std::initializer_list<std::pair<const char*, const char*>> Vars) {
        for (const auto& [name, value] : Vars) {
            // The old value is copied before setenv runs, as that may invalidate the pointer from
            // getenv. List each name once: restoring goes front to back, so a repeated name would
            // end with its first temporary value.
            const char* old = std::getenv(name);
            FOld.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
    }
    ~TEnv() {
        for (const auto& [name, value] : FOld)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }
    TEnv(const TEnv&) = delete;
    TEnv& operator=(const TEnv&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> FOld;
};

TEST(WaylandSeat, SocketPathFollowsTheClientRules) {
    struct TCase {
        const char* Display;
        const char* Runtime;
        const char* Socket;
        const char* Expected;
    };
    const TCase cases[] = {
        {"wayland-1", "/run/user/1000", nullptr, "/run/user/1000/wayland-1"},
        {nullptr, "/run/user/1000", nullptr, "/run/user/1000/wayland-0"},
        {"", "/run/user/1000", nullptr, "/run/user/1000/wayland-0"},
        {"/tmp/compositor", nullptr, nullptr, "/tmp/compositor"},
        {"wayland-1", nullptr, nullptr, ""},      // nowhere to look
        {"wayland-1", "/run/user/1000", "5", ""}, // the socket was handed over as a descriptor
    };
    for (const TCase& c : cases) {
        // Each case sets or unsets all three variables, so the session the tests run in cannot
        // influence the result.
        const TEnv env(
            {{"WAYLAND_DISPLAY", c.Display}, {"XDG_RUNTIME_DIR", c.Runtime}, {"WAYLAND_SOCKET", c.Socket}});
        EXPECT_EQ(WaylandSocketPath(), c.Expected) << (c.Display ? c.Display : "(unset)");
    }
}

} // namespace
} // namespace quarzel
