// SPDX-License-Identifier: GPL-3.0-or-later
// The headless program: start-up as the window's, one batch run, its outcome as an exit status.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "app/BatchRun.h"
#include "app/CommandLine.h"
#include "platform/Monitor.h"
#include "platform/SecureMemory.h"

namespace quarzel {

// Exit statuses of quarzel-cli (documented in the README).
enum TExitCode : int {
    ecSuccess = 0,
    ecFailure = 1,       // a file could not be opened, created, closed or given its attributes
    ecUsage = 2,         // usage error, nothing to do, password refused or not given
    ecNoFiles = 3,       // no matching files found
    ecWrongPassword = 4, // MAC mismatch: wrong password or damaged container
    ecNotContainer = 5,  // not a container, truncated, unknown method
    ecIoError = 6,       // read or write failure, disk full
    ecResources = 6,     // a resource ran out: memory, a thread, the limit of open files
    ecCancelled = 130    // Ctrl+C or SIGTERM
};

// The exit status for a run's outcome.
int ExitCodeOf(const TBatchOutcome& Outcome);

// What the program talks to; main() fills it from the process, tests with their own streams.
struct TCliContext {
    std::ostream* Out = nullptr;
    std::ostream* Err = nullptr;
    std::string CurrentDir;
    std::string IniName; // the settings file
    int StdinFd = 0;
    bool StdinIsTerminal = true;
    std::string TerminalPath = "/dev/tty"; // where the no-echo prompt reads and writes
    bool ShowProgress = false;             // the error output is a terminal
    bool OutIsTerminal = true;             // status lines are flushed one by one
    // Reads an environment variable and removes it from the environment; false when unset.
    std::function<bool(const std::string& Name, SecureBytes& Value)> TakeEnvironment;
    SecureBytes DefaultEnvPassword; // QUARZEL_PASSWORD, taken at start
    bool HasDefaultEnvPassword = false;
    // Called once the host exists (so a signal thread can reach it) and with nullptr at the end.
    std::function<void(class TCliHost*)> OnHost;
};

// The batch host of the command line: status texts as lines, detail texts under them, progress
// on a terminal, the password from the given sources, Ctrl+C handling while a worker runs.
class TCliHost final : public TBatchHost {
  public:
    TCliHost(TCliContext& Context, const TStartState& State);

    void SetRun(TBatchRun* Run) { FRun = Run; }
    // Files at once, for the texts of an interrupt.
    void SetJobs(int Jobs) { FJobs = Jobs; }

    void SetStatusText(const std::string& Text) override;
    void SetStatusColor(TStatusColor Color) override { FColor = Color; }
    void SetStatusDetail(const std::string& Detail) override;
    void SetProcessing(bool Processing) override { FProcessing.store(Processing); }
    void SetActivity(bool) override {}
    bool AskPassword(const TPasswordRequest& Request, SecureBytes& Pwd) override;
    bool SaysWhyNoPassword() const override { return true; }
    TFileFault NoPasswordFault() const override { return FNoPasswordFault; }
    void EncryptingWith(const SecureBytes& Pwd, int Method) override;
    bool CodesOnBatchThread() const override { return true; }
    void WaitForWorker(const std::function<bool()>& Ready) override;
    void WakeUp() override;
    bool WantsProgress() const override { return FContext.ShowProgress; }
    void FileStarted(const TFileStarted& File) override;
    void Progress(const TRunProgress& Progress) override;
    void FileNote(const std::string& Note) override;
    void WhileCoding() override;

    // From a signal thread: the first request stops after the current file, a hard one (a second
    // Ctrl+C, SIGTERM) cancels the current file, each said on the error output at once (the
    // batch's thread may be busy coding). Returns false when no run is in progress.
    bool Interrupt(bool Hard);
    bool Processing() const noexcept { return FProcessing.load(); }

  private:
    bool PasswordFromTerminal(const TPasswordRequest& Request, SecureBytes& Text);
    void ClearProgressLine();
    // Writes out status lines still held in Out's buffer (under FLock).
    void FlushOut();

    TCliContext& FContext;
    TFileFault FNoPasswordFault = TFileFault::ffNone;
    const TStartState& FState;
    TBatchRun* FRun = nullptr;
    int FJobs = 1;
    TStatusColor FColor = TStatusColor::scBlack;
    std::atomic<bool> FProcessing{false};
    TMonitor FMonitor; // the wait, the interrupt flags and the output lines
    int FInterrupts = 0;
    std::atomic<bool> FInterrupted{false}; // FInterrupts > 0, read without the lock
    bool FStopHandled = false, FAbortHandled = false;
    bool FProgressShown = false;
    bool FOutPending = false; // status lines written to Out but not flushed
    std::int64_t FOutPendingSinceMs = 0;
    std::int64_t FLastProgressMs = 0;
    // The file whose status line was printed last, plus one (0: none yet): the progress line is
    // only ever of that file.
    std::atomic<std::size_t> FShownFile{0};
};

// The files at once of "-jobs:0" / "-jobs:auto": the processors this process may run on, at
// most 8 (measured: more files at once only contend for the kernel's locks).
int AutoJobs();
// The deflate threads of a single large file for a -jobs value: every processor (at most 16)
// for 0/auto, otherwise the value.
int DeflateThreadsFor(int Jobs);

// The usage text of --help.
std::string CliUsage();

// The text of --version for one of the two programs: name, package and version on the first line
// (the version after its last blank), then copyright and licence.
std::string VersionText(std::string_view Program);

// The whole program after the process set-up: arguments without the program name (wiped once
// parsed: they may hold a password). Returns the exit status; an output that could not be
// written turns success into ecIoError.
int RunCli(std::vector<std::string> Args, TCliContext& Context);

// An output stream's buffer over a file descriptor that keeps the first write error, so that a
// full disk or a closed pipe behind standard output can be reported with the system's text.
class TFdOutBuf final : public std::streambuf {
  public:
    TFdOutBuf(int Fd, std::size_t BufferSize);
    ~TFdOutBuf() override;
    TFdOutBuf(const TFdOutBuf&) = delete;
    TFdOutBuf& operator=(const TFdOutBuf&) = delete;
    int Error() const noexcept { return FError; } // errno of the first failed write, or 0

  protected:
    int_type overflow(int_type C) override;
    std::streamsize xsputn(const char* S, std::streamsize N) override;
    int sync() override;

  private:
    bool WriteOut(const char* P, std::size_t N);
    int FFd;
    std::vector<char> FBuffer;
    int FError = 0;
};

// Puts a terminal whose echo was switched off for a password back as it was (for an interrupt).
void RestoreTerminalEcho() noexcept;

// Reads one line (without its line end) byte by byte into Out, so no copy of it is left behind
// unwiped. False at the end of input before any byte, and on a read error (its errno in Error).
bool ReadSecretLine(int Fd, SecureBytes& Out, int* Error = nullptr);

} // namespace quarzel
