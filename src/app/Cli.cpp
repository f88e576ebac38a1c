// SPDX-License-Identifier: GPL-3.0-or-later
// quarzel-cli without its process set-up: the batch host of a terminal and the program's flow.
#include "app/Cli.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <thread>

#include "app/CliPasswords.h"
#include "app/OptionTable.h"
#include "app/PasswordInput.h"
#include "app/PlanMarks.h"
#include "env/ProgramInfo.h"
#include "env/Translate.h"
#include "filetransfer/FileErrors.h"
#include "platform/BoundedFile.h"
#include "platform/DescriptorIo.h"
#include "platform/FileDescriptor.h"
#include "platform/Processors.h"
#include "platform/QuoteName.h"
#include "platform/Terminal.h"
#include "platform/TextFold.h"

namespace quarzel {

namespace {

// Borrows the bytes without copying them, so no second copy of the password needs wiping; the view
// dies with b or with any change to its size.
std::string_view View(const SecureBytes& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Counts the characters of UTF-8 text by skipping continuation bytes (binary 10xxxxxx). "é" is C3
// A9: C3 counts, A9 does not, so eight of them are 8 characters in 16 bytes and meet a minimum of
// 8.
std::size_t CodePoints(const SecureBytes& b) {
    std::size_t n = 0;
    for (auto c : b)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

void WriteAll(int fd, std::string_view s) {
    (void)WriteAllTo(fd, s.data(), s.size()); // a prompt that cannot be shown is still read
}

// Taken from the steady clock, so setting the system time cannot disturb the intervals measured
// with it. Only differences between two values mean anything.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// A size of 0 makes the stream unbuffered: with no put area set, single characters reach overflow
// and blocks reach WriteOut directly.
TFdOutBuf::TFdOutBuf(int Fd, std::size_t BufferSize) : FFd(Fd), FBuffer(BufferSize) {
    if (!FBuffer.empty()) setp(FBuffer.data(), FBuffer.data() + FBuffer.size());
}

// Sends what is still held, but the result is lost here, so a caller that cares about errors must
// flush and ask Error() first, as WriteErrorOf does. The descriptor stays open.
TFdOutBuf::~TFdOutBuf() {
    sync();
}

bool TFdOutBuf::WriteOut(const char* P, std::size_t N) {
    if (FError != 0) return false; // once failed, never a later part without the missing one
    FError = WriteAllTo(FFd, P, N);
    return FError == 0;
}

// The put area is reset before the write, so the buffer has its full room again even when the
// write fails; the held bytes are then dropped and FError keeps the reason. With nothing held it
// still returns -1 after an earlier failure, so a flush cannot hide one.
int TFdOutBuf::sync() {
    const std::size_t held = static_cast<std::size_t>(pptr() - pbase());
    if (!FBuffer.empty()) setp(FBuffer.data(), FBuffer.data() + FBuffer.size());
    return held == 0 || WriteOut(FBuffer.data(), held) ? (FError ? -1 : 0) : -1;
}

// Reached when the put area is full or missing. Once sync has succeeded a buffered stream has room
// for C; an eof argument asks for the flush alone and must be answered with a value other than
// eof.
TFdOutBuf::int_type TFdOutBuf::overflow(int_type C) {
    if (sync() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(C, traits_type::eof())) return traits_type::not_eof(C);
    const char c = traits_type::to_char_type(C);
    // Without a buffer pptr() is null, so the character has to leave here and never reach the
    // store below.
    if (FBuffer.empty()) return WriteOut(&c, 1) ? C : traits_type::eof();
    *pptr() = c;
    pbump(1);
    return C;
}

// With a 4096-byte buffer that has 100 bytes free, a block of 100 is copied, one of 300 flushes
// first and is then copied, and one of 5000 flushes and goes straight to the descriptor. The flush
// before a direct write keeps the bytes in order.
std::streamsize TFdOutBuf::xsputn(const char* S, std::streamsize N) {
    const auto n = static_cast<std::size_t>(N);
    if (n <= static_cast<std::size_t>(epptr() - pptr())) {
        std::memcpy(pptr(), S, n);
        pbump(static_cast<int>(n));
        return N;
    }
    if (sync() != 0) return 0;
    // Recurses once at most: after the flush the whole buffer is free, so the copy branch takes
    // the block.
    if (n < FBuffer.size()) return xsputn(S, N);
    return WriteOut(S, n) ? N : 0;
}

void RestoreTerminalEcho() noexcept {
    if (const int fd = RestoreEcho(); fd >= 0) WriteAll(fd, "\n");
}

bool ReadSecretLine(int Fd, SecureBytes& Out, int* Error) {
    int err = 0;
    const TLineRead r = ReadFirstLine(Fd, SIZE_MAX, Out, err);
    if (Error) *Error = err;
    return r == TLineRead::lrLine;
}

int ExitCodeOf(const TBatchOutcome& O) {
    // A resource that ran out, whatever the file's code or the listing says.
    if (IsResourceFault(O.Fault)) return ecResources;
    switch (O.Result) {
    case TRunResult::rrNothingToDo:
    case TRunResult::rrPasswordRefused:
    case TRunResult::rrNoSourceFolder:
        return ecUsage;
    case TRunResult::rrNoFiles:
        return ecNoFiles;
    case TRunResult::rrListFailed:
        return ecFailure;
    case TRunResult::rrSuccess:
        return O.Stopped ? ecCancelled : ecSuccess;
    case TRunResult::rrFailed:
        break;
    }
    switch (O.Failure.Failure) {
    case TFailure::UserBreak:
        return ecCancelled;
    case TFailure::DecryptFailed:
        return ecWrongPassword;
    case TFailure::WriteFile: // inside the codec: reading a container, that is no container
        return O.Failure.Job == TFileJob::Encrypt ? ecIoError : ecNotContainer;
    case TFailure::ReadFile:
    case TFailure::LowDiskSpace:
    case TFailure::StageRead:
    case TFailure::StageWrite:
    case TFailure::StageDiskFull:
        return ecIoError;
    default:
        return ecFailure;
    }
}

TCliHost::TCliHost(TCliContext& Context, const TStartState& State) : FContext(Context), FState(State) {}

// The caller must hold the monitor's mutex, as it guards FProgressShown. The sequence returns to
// the first column and erases the line, so the next message does not land behind a percentage.
void TCliHost::ClearProgressLine() {
    if (FProgressShown) *FContext.Err << "\r\033[K" << std::flush;
    FProgressShown = false;
}

// Call with the monitor's mutex held: workers' progress calls and an interrupt may run beside the
// batch thread.
void TCliHost::FlushOut() {
    if (!FOutPending) return;
    FOutPending = false;
    FContext.Out->flush();
}

namespace {

// The names in the batch's texts come quoted already; a control character that still reached one
// (from the system's own words, say) makes the whole line one quoted word rather than reach the
// terminal.
std::string Printable(const std::string& Text) {
    return NeedsQuoting(Text) ? QuoteName(Text) : Text;
}

} // namespace

void TCliHost::SetStatusText(const std::string& Text) {
    if (Text.empty()) return; // the window clears its line as a run starts; nothing to print
    const std::string line = Printable(Text);
    std::lock_guard<std::mutex> l(FMonitor.Mutex());
    ClearProgressLine();
    if (FColor == TStatusColor::scRed) {
        FlushOut(); // the lines before it come first
        *FContext.Err << line << std::endl;
    } else if (FContext.OutIsTerminal) {
        *FContext.Out << line << std::endl;
    } else {
        // Into a file or a pipe the lines go in blocks: a line per small file would cost a
        // write each. Whoever follows the output still sees a line as soon as its file takes
        // a moment (see WaitForWorker and WhileCoding).
        *FContext.Out << line << '\n';
        if (!FOutPending) FOutPendingSinceMs = NowMs();
        FOutPending = true;
    }
}

void TCliHost::SetStatusDetail(const std::string& Detail) {
    std::lock_guard<std::mutex> l(FMonitor.Mutex());
    FlushOut();
    *FContext.Err << "  " << Printable(Detail) << std::endl;
}

void TCliHost::FileNote(const std::string& Note) {
    // Under the file's status line, in the same stream: the file itself succeeded.
    std::lock_guard<std::mutex> l(FMonitor.Mutex());
    ClearProgressLine();
    *FContext.Out << "  " << Note << '\n';
    if (FContext.OutIsTerminal) FContext.Out->flush();
}

void TCliHost::FileStarted(const TFileStarted& File) {
    FShownFile.store(File.Index + 1, std::memory_order_release);
}

void TCliHost::Progress(const TRunProgress& P) {
    constexpr std::int64_t kLongFile = 4 << 20; // shorter files pass too fast to follow
    if (P.FileSize < kLongFile || FShownFile.load(std::memory_order_acquire) != P.Index + 1) return;
    const std::int64_t now = NowMs();
    std::lock_guard<std::mutex> l(FMonitor.Mutex());
    if (now - FLastProgressMs < 200) return;
    FLastProgressMs = now;
    const std::int64_t pct = std::min<std::int64_t>(100, P.FileDone * 100 / P.FileSize);
    *FContext.Err << "\r\033[K  " << QuoteName(P.RelativePath) << ": " << pct << " %" << std::flush;
    FProgressShown = true;
}

void TCliHost::WhileCoding() {
    // A file coded on the batch's thread that takes a moment lets its line out, as a wait would.
    std::lock_guard<std::mutex> l(FMonitor.Mutex());
    if (FOutPending && NowMs() - FOutPendingSinceMs >= 50) FlushOut();
}

// The first request stops after the current files, the second or a hard one cancels them; false
// means that no run was in progress and the caller must deal with the interrupt itself. The
// monitor's mutex is held throughout, so Stop and Abort must not call back into the host on this
// thread: a std::mutex cannot be locked twice.
bool TCliHost::Interrupt(bool Hard) {
    std::lock_guard<std::mutex> l(FMonitor.Mutex());
    if (!FProcessing.load()) return false;
    ++FInterrupts;
    FInterrupted.store(true, std::memory_order_release);
    // Stop and Abort are safe from any thread: set at once, so that no further file starts even
    // when the request falls between two files, and a file coded on the batch's thread sees its
    // cancel while that thread is busy with it.
    if (FRun) FRun->Stop();
    if ((Hard || FInterrupts >= 2) && !FAbortHandled) {
        // Marking the stop as handled too keeps a later request from announcing a gentle stop
        // after the cancel.
        FAbortHandled = FStopHandled = true;
        ClearProgressLine();
        *FContext.Err << (FJobs > 1 ? gettext("Cancelling the files in progress.")
                                    : gettext("Cancelling the current file."))
                      << std::endl;
        if (FRun) FRun->Abort();
    } else if (!FStopHandled) {
        FStopHandled = true;
        ClearProgressLine();
        *FContext.Err << (FJobs > 1
                              ? gettext("Stopping after the files in progress; press Ctrl+C again "
                                        "to cancel them.")
                              : gettext("Stopping after the current file; press Ctrl+C again to cancel it."))
                      << std::endl;
    }
    // Wakes the batch thread if it sits in WaitForWorker, so that it tests its condition again.
    FMonitor.NotifyAll();
    return true;
}

void TCliHost::WakeUp() {
    std::lock_guard<std::mutex> l(FMonitor.Mutex()); // so that a wake-up cannot fall between test and wait
    FMonitor.NotifyAll();
}

// Held lines go out before the wait, so that someone following a pipe or file sees them while the
// worker is busy.
void TCliHost::WaitForWorker(const std::function<bool()>& Ready) {
    TMonitor::TLock l = FMonitor.Lock();
    FlushOut();
    FMonitor.Wait(l, Ready);
}

bool TCliHost::PasswordFromTerminal(const TPasswordRequest& R, SecureBytes& Text) {
    TFileDescriptor terminal;
    if (terminal.Open(FContext.TerminalPath, TOpenFor::ReadingAndWriting) != 0) {
        *FContext.Err << gettext(
                             "No password given, and no terminal to ask for one. Use -passfile, -passenv, "
                             "QUARZEL_PASSWORD or standard input.")
                      << std::endl;
        return false;
    }
    const int fd = terminal.Fd();
    auto ask = [&](const std::string& prompt, SecureBytes& out) {
        // Echo goes off before the prompt shows: switching it with TCSAFLUSH afterwards could
        // discard what a quick typist (or a script) has already entered.
        const bool tty = SwitchEchoOff(fd);
        WriteAll(fd, prompt);
        const bool got = ReadSecretLine(fd, out);
        if (tty) (void)RestoreEcho();
        return got;
    };
    // The window's title says "Encryption password" in both directions; on a terminal, where
    // the prompt is all the user sees, decrypting and testing ask for the "Password".
    const std::string prompt = (R.Encrypt ? R.Title : gettext("Password")) + ": ";
    bool ok = false, cancelled = false;
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
        if (!ask(prompt, Text)) { // end of input
            cancelled = true;
            break;
        }
        if (!R.Confirm) {
            ok = true;
            break;
        }
        if (CodePoints(Text) < static_cast<std::size_t>(R.MinLen)) {
            WriteAll(fd, SafeFormat(gettext("The password must have at least %d characters.\n"),
                                    {std::int64_t{R.MinLen}}));
            continue;
        }
        SecureBytes again;
        if (!ask(gettext("Repeat the password: "), again)) {
            cancelled = true;
            break;
        }
        if (ConstantTimeEqual(Text.data(), Text.size(), again.data(), again.size()))
            ok = true;
        else
            WriteAll(fd, gettext("The passwords do not match.\n"));
    }
    terminal.Close();
    if (!ok) {
        Text.clear();
        *FContext.Err << (cancelled ? gettext("No password: the prompt was cancelled.")
                                    : gettext("No password: three attempts failed."))
                      << std::endl;
    }
    return ok;
}

void TCliHost::EncryptingWith(const SecureBytes& Pwd, int Method) {
    std::lock_guard<std::mutex> l(FMonitor.Mutex());
    FlushOut();
    NoteWeakPassword(*FContext.Err, Pwd, FState.CodePage, Method);
}

bool TCliHost::AskPassword(const TPasswordRequest& R, SecureBytes& Pwd) {
    TPasswordInput in;
    if (!FState.PasswordFile.empty()) {
        in = PasswordFromFile(FState.PasswordFile);
    } else if (!FState.PasswordEnv.empty()) {
        SecureBytes value;
        const bool present = FContext.TakeEnvironment && FContext.TakeEnvironment(FState.PasswordEnv, value);
        in = PasswordFromVariable(FState.PasswordEnv, present, value);
    } else if (FContext.HasDefaultEnvPassword) {
        in = PasswordFromVariable("QUARZEL_PASSWORD", true, FContext.DefaultEnvPassword);
    } else if (!FContext.StdinIsTerminal) {
        in = PasswordFromStdin(FContext.StdinFd);
    } else {
        in.Got = PasswordFromTerminal(R, in.Text); // says itself why it has none
        if (!in.Got) return false;
    }
    if (!in.Got) {
        FNoPasswordFault = in.Fault;
        *FContext.Err << in.Message << std::endl;
        return false;
    }
    const SecureBytes& text = in.Text;
    std::string error;
    if (!NarrowPassword(View(text), FState.CodePage, Pwd, error)) {
        *FContext.Err << error << std::endl;
        return false;
    }
    return true;
}

// Files at once for "auto": more than eight gained next to nothing on a 15-processor machine (many
// small files: 8 jobs 0.15 s, 12 or 15 jobs 0.14-0.15 s, where the kernel's locks on the folders
// decide) for more memory and threads, so eight at most; a single large file still deflates on
// every processor (DeflateThreadsFor).
int AutoJobs() {
    // 4 processors give 4 jobs, 15 give 8, and a count below 1 still gives 1.
    return std::clamp(ProcessorCount(), 1, 8);
}

// Takes the option as given, where 0 means auto, not the number AutoJobs made of it. With 12
// processors auto gives 12 threads, with 20 it gives 16; a job count of 4 gives 4, and the default
// of 1 keeps zlib's own bytes.
int DeflateThreadsFor(int Jobs) {
    return Jobs == 0 ? std::clamp(ProcessorCount(), 1, 16) : Jobs;
}

std::string CliUsage() {
    return gettext(
               "Usage: quarzel-cli [options] [files...]\n"
               "Encrypts files into .cry containers or restores them, with the settings of the window.\n"
               "\n"
               "Files are names or wildcard patterns (* and ?) below the source folder, or absolute paths;\n"
               "several are joined with \";\". Without a file, the most recent file entry of the window is "
               "used.\n"
               "\n"
               "Options (-name, --name, name:value or name=value; an unknown option is an error). A leading "
               "part\n"
               "of a name is enough: one letter picks the first name in this order, more letters must fit "
               "one:\n") +
           OptionsUsage(TProgram::Cli) +
           gettext(
               "\n"
               "Without a password option the program reads QUARZEL_PASSWORD (and removes it from its\n"
               "environment), else the first line of standard input when that is not a terminal, else it\n"
               "asks on the terminal without echo (twice, at least 8 characters, when encrypting).\n"
               "A password that one graphics card could guess within a year gets a note when encrypting.\n"
               "\n"
               "With several jobs the status lines and the outcome keep the order of the files. After a "
               "failure\n"
               "no file starts: the files before it finish, those after it still running are cancelled "
               "(they\n"
               "leave nothing behind), those already finished stay.\n"
               "\n"
               "Exit status: 0 success, 1 file could not be opened or created, 2 usage error or nothing to "
               "do,\n"
               "3 no matching files, 4 wrong password or damaged container, 5 not a container or truncated,\n"
               "6 read or write failure, disk full, a resource ran out (memory, threads, open files) or an\n"
               "output that could not be written, 130 cancelled.\n");
}

std::string VersionText(std::string_view Program) {
    std::string text(Program);
    text += " (Quarzel) " + ShortVersion(QUARZEL_FILE_VERSION) + "\n";
    text += gettext("Copyright (C) 2026 the Quarzel developers") + "\n";
    text += gettext("License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.") + "\n";
    text += gettext("This is free software: you are free to change and redistribute it.") + "\n";
    text += gettext("There is NO WARRANTY, to the extent permitted by law.") + "\n";
    return text;
}

namespace {

// Flushes first, because buffered bytes can fail only once they are written. A stream on another
// kind of buffer, or one that failed without an error number, reports EIO.
int WriteErrorOf(std::ostream& S) {
    S.flush();
    if (S.good()) return 0;
    const auto* buf = dynamic_cast<const TFdOutBuf*>(S.rdbuf());
    return buf && buf->Error() ? buf->Error() : EIO;
}

// A run whose report could not be written did not succeed: exit 6 unless something else failed
// already (its status says more), and a message while the error output still works.
int CheckedOutput(int Rc, TCliContext& C) {
    const int outErr = WriteErrorOf(*C.Out);
    const int errErr = WriteErrorOf(*C.Err);
    if (outErr == 0 && errErr == 0) return Rc;
    if (outErr != 0 && errErr == 0)
        *C.Err << "quarzel-cli: "
               << SafeFormat(gettext("Cannot write to standard output: %s"),
                             {std::string(std::strerror(outErr))})
               << std::endl;
    // ecSuccess becomes ecIoError, while a run that ended with ecWrongPassword keeps that status.
    return Rc == ecSuccess ? ecIoError : Rc;
}

int RunParsed(TStartState& S, TCliContext& Context);

} // namespace

int RunCli(std::vector<std::string> Args, TCliContext& Context) {
    try {
        TStartState S;
        StartUp(Context.IniName, Args, Context.CurrentDir, S);
        for (auto& a : Args)
            SecureWipeString(a); // the copies of a password option, read now
        return CheckedOutput(RunParsed(S, Context), Context);
    } catch (const std::exception& e) {
        // Memory or a thread that ran out outside any file (a file that runs short fails by
        // itself): the run ends with its word, and an unfinished output goes with the process.
        const TFileFault fault = ResourceFaultOf(e);
        if (fault == TFileFault::ffNone) throw;
        for (auto& a : Args)
            SecureWipeString(a);
        *Context.Err << "quarzel-cli: " << FileErrorDetail(0, e.what(), fault) << std::endl;
        return ecResources;
    }
}

namespace {

int RunParsed(TStartState& S, TCliContext& Context) {
    for (const auto& w : S.Warnings)
        *Context.Err << "quarzel-cli: " << Printable(w) << '\n';
    // Nothing is touched when the arguments hold anything the program did not understand.
    if (!S.Errors.empty()) {
        for (const auto& e : S.Errors)
            *Context.Err << "quarzel-cli: " << Printable(e) << '\n';
        *Context.Err << gettext("Try 'quarzel-cli --help' for more information.") << std::endl;
        return ecUsage;
    }
    if (S.Help) {
        *Context.Out << CliUsage() << std::flush;
        return ecSuccess;
    }
    if (S.Version) {
        *Context.Out << VersionText("quarzel-cli") << std::flush;
        return ecSuccess;
    }
    if (S.Generate) return RunGenerate(S, Context);
    if (!S.CmdOptions) {
        *Context.Err << CliUsage() << std::flush;
        return ecUsage;
    }

    TBatchInputs in;
    in.Direction = S.TestOnly ? TDirection::Decrypt : S.Direction;
    in.Method = S.Method;
    in.Compress = S.Compress;
    in.Info = S.Info;
    in.Recurse = S.Recurse;
    in.TestOnly = S.TestOnly;
    in.SourceDir = S.SourceDir;
    in.DestDir = S.DestDir;
    in.FileField = S.FileField;
    in.Jobs = S.Jobs == 0 ? AutoJobs() : S.Jobs;
    in.DeflateThreads = DeflateThreadsFor(S.Jobs);

    if (S.ListOnly) {
        if (in.FileField.empty()) {
            *Context.Out << gettext("Nothing to do!") << std::endl;
            return ecUsage;
        }
        TListProblem problem;
        auto plan = TBatchRun::Plan(in, &problem);
        MarkSameOutputs(plan);
        if (problem || plan.empty()) {
            TBatchOutcome o;
            std::string text = gettext("No matching files found");
            o.Result = TRunResult::rrNoFiles;
            if (problem) TBatchRun::DescribeListProblem(problem, text, o.Detail, o.Result, &o.Fault);
            *Context.Err << Printable(text) << '\n';
            if (!o.Detail.empty()) *Context.Err << "  " << Printable(o.Detail) << '\n';
            Context.Err->flush();
            return ExitCodeOf(o);
        }
        for (const auto& p : plan) {
            *Context.Out << QuoteName(p.Source) << " -> " << (p.Dest.empty() ? "-" : QuoteName(p.Dest));
            // What the run will refuse, or most likely fail on, is told before it is tried.
            if (p.ReplacesSource)
                *Context.Out << "  " << gettext("(refused: the output would replace the file itself)");
            else if (!p.SameOutputAs.empty())
                *Context.Out << "  "
                             << SafeFormat(gettext("(refused: \"%s\" gives the same output)"),
                                           {QuoteName(p.SameOutputAs)});
            else if (p.NoCryName)
                *Context.Out << "  " << gettext("(no .cry extension: probably not a container)");
            *Context.Out << '\n';
        }
        return ecSuccess;
    }

    TCliHost host(Context, S);
    TBatchRun run(host);
    host.SetRun(&run);
    host.SetJobs(in.Jobs);
    if (S.HasPwd) run.SetPwd(S.Pwd);
    // The signal thread must not reach the host once it is gone, also when the run raised.
    struct THostShown {
        TCliContext& C;
        ~THostShown() {
            if (C.OnHost) C.OnHost(nullptr);
        }
    } shown{Context};
    if (Context.OnHost) Context.OnHost(&host);
    return ExitCodeOf(run.Run(in));
}

} // namespace

} // namespace quarzel
