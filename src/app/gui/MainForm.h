// SPDX-License-Identifier: GPL-3.0-or-later
// The main window "File encryption": direction, method, folders, files and options, the Start/Stop
// button that hosts the batch run, and the settings it restores and writes back.
#pragma once

#include <QIcon>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/BatchRun.h"
#include "app/CommandLine.h"
#include "app/gui/HistoryCombo.h"
#include "app/gui/MainFormControls.h"
#include "app/gui/ProgressMailbox.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QEventLoop;
class QGroupBox;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace quarzel {

class TNewPwdDialog;
class TShellDirDialog;

// How the window starts: the arguments after the program name, the settings file, the current
// folder (the command line's default for both directory fields).
struct TMainFormStart {
    std::vector<std::string> Args;
    std::string IniName;
    std::string CurrentDir;
};

class THauptForm : public QWidget, public TBatchHost {
    Q_OBJECT
  public:
    // Runs FormCreate: texts translated, settings read, command line applied.
    explicit THauptForm(const TMainFormStart& Start, QWidget* Parent = nullptr);
    // Runs FormDestroy: "Config" written unless the program had arguments.
    ~THauptForm() override;

    // The directory picker and the password dialog, created after the window as at start-up.
    void CreateDialogs();

    // Tests replace the workers of the run (the real ones are the default), and may have it
    // code several files at once (the window codes one at a time).
    void SetWorkerFactory(TWorkerFactory Factory);
    void SetJobs(int Jobs) { FJobs = Jobs; }

    TDirection Direction() const;
    void SetDirection(TDirection Direction); // as a click would, also before the window is shown
    bool Processing() const { return FRun->Processing(); }
    const SecureBytes& Pwd() const { return FRun->Pwd(); }
    const QString& LSrc() const { return FLSrc; }
    const QString& LDest() const { return FLDest; }
    bool CmdOptions() const { return FState.CmdOptions; }
    // The status line's colour as the run set it last.
    TStatusColor StatusColor() const { return FStatusColor; }
    // Where a run stands after presses of Stop: none, stopping after the current file, or the
    // current file cancelled.
    enum TStopState { ssNone, ssStopping, ssCancelling };
    TStopState StopState() const { return FStopState; }
    // The program's exit status: that of quarzel-cli for the outcome of the last run (0 when no
    // run was made).
    int ExitStatus() const { return FExitStatus; }

    // Handlers of the controls.
    void btnProcessClick();
    void rgpDirectionClick();
    void SourceSelectBtnClick();
    void DestSelectBtnClick();
    void FileBtnClick();
    void SourceDirEditCloseUp();
    void InfoBtnClick();
    void EndeBtnClick();
    void FormActivate();

    // Fills the file field and the source folder from dropped or chosen paths, as the file dialog
    // does; a single folder becomes the source folder with the direction's default filter.
    void AcceptPaths(const QStringList& Paths);
    // A source folder picked or dropped: shown and remembered, also as the destination while that
    // field is empty; the file field returns to the direction's default filter.
    void SourceDirChosen(const QString& Dir);

    // The about box's text.
    static QString AboutText();

    // TBatchHost
    void SetStatusText(const std::string& Text) override;
    void SetStatusColor(TStatusColor Color) override;
    void SetStatusDetail(const std::string& Detail) override;
    void SetProcessing(bool Processing) override;
    void SetActivity(bool Active) override;
    bool AskPassword(const TPasswordRequest& Request, SecureBytes& Pwd) override;
    void WaitForWorker(const std::function<bool()>& Ready) override;
    void WakeUp() override;
    bool WantsProgress() const override { return true; }
    void FileNote(const std::string& Note) override;
    // The run's events, shown as its progress (MainFormProgress.cpp); Progress comes from the
    // workers' threads.
    void RunStarted(const TRunStarted& Run) override;
    void FileStarted(const TFileStarted& File) override;
    void Progress(const TRunProgress& Progress) override;
    void FileFinished(const TFileFinished& File) override;
    void RunFinished(const TBatchOutcome& Outcome) override;

  protected:
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override; // MainFormKeys.cpp
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

  private:
    // The controls, area by area (MainFormLayout.cpp).
    void BuildControls();
    void BuildDirectionBox(QVBoxLayout* Body);
    void BuildMethodRow(QVBoxLayout* Body);
    void BuildFolderFields(QVBoxLayout* Body);
    void BuildOptionBoxes(QVBoxLayout* Body);
    void BuildButtonRow(QVBoxLayout* Body);
    void BuildProgressRow(QVBoxLayout* Body);
    void BuildStatusLine(QVBoxLayout* Outer);
    void ChainTabOrder();
    // Designed size, grown where the fonts need it; the height stays fixed.
    void FixWindowSize(const QWidget* Content);
    int ContentHeight() const; // the controls, the status line and the detail line when shown
    void FitHeightToContent();
    void FormCreate(const TMainFormStart& Start);
    void FormDestroy();
    QString DefaultFilter() const;
    TBatchInputs Inputs() const;
    void UpdateEnabled();
    // The status line and its tooltip (the whole text, then the detail of a failure).
    void ShowStatus(const QString& Text);
    void UpdateStatusTip();
    // The first press of Stop (or closing the window during a run): no further file starts.
    void StopAfterCurrentFile();
    // Runs the batch; false when something escaped it, which RunBroken has then shown.
    bool RunGuarded(const TBatchInputs& In);
    // The run ended by an exception: the window is ready for the next one, the line says why
    // (SystemText: the system's words, if any; What: the exception's own text).
    void RunBroken(TFileFault Fault, const std::string& SystemText, const std::string& What);
    // A new run object in place of the current one, with its password and workers.
    void RenewRun();
    // After a run: a wrong password is not kept, a stopped run says how far it came.
    void AfterRun();
    // No run shown: empty bars, no count (a run that stops before its files, at the prompt, say).
    void ClearProgress();
    // The progress kept last, on the window's thread.
    void ShowProgress();
    void ShowRunBar(int Value);
    void ShowCount();
    TShellDirDialog* DirDialog();
    TNewPwdDialog* PwdDialog();

    QGroupBox* rgpDirection;
    QRadioButton* rbEncrypt;
    QRadioButton* rbDecrypt;
    QButtonGroup* FDirectionGroup;
    QLabel* laMethod;
    QComboBox* cbxCipher;
    TCloseUpHistoryCombo* SourceDirEdit;
    QToolButton* SourceSelectBtn;
    THistoryCombo* FileEdit;
    QToolButton* FileBtn;
    THistoryCombo* DestDirEdit;
    QToolButton* DestSelectBtn;
    QCheckBox* cbInfo;
    QCheckBox* cbComp;
    QCheckBox* cbSubDir;
    QPushButton* btnProcess;
    TActivityIndicator* aiCipher;
    QToolButton* InfoBtn;
    QPushButton* EndeBtn;
    QProgressBar* pbRun;  // the whole run: its bytes where known, else its files
    QProgressBar* pbFile; // the current file
    QLabel* laCount;
    TStatusLine* StatusBar;
    QLabel* laStatusDetail;            // the detail of a failure and the window's note on it
    QScrollArea* FBody;                // scrolls the controls when the screen is too small for them
    const QWidget* FContent = nullptr; // the controls inside it
    int FScrollBarWidth = 0;           // what the window widened by while the controls scroll
    QIcon ImageList[2];                // 0 start, 1 stop

    TStartState FState;
    TWorkerFactory FFactory; // empty: the real workers
    int FJobs = 1;
    std::unique_ptr<TBatchRun> FRun;
    TShellDirDialog* FDirDialog = nullptr;
    TNewPwdDialog* FPwdDialog = nullptr;
    QString FLSrc, FLDest;
    TStatusColor FStatusColor = TStatusColor::scBlack;
    bool FInstantRun = false;
    bool FPrompt = false;
    bool FCloseAfterRun = false;
    int FExitStatus = 0;
    bool FLocked = false; // the inputs are locked while a run is in progress
    TStopState FStopState = ssNone;
    QString FStatusText;     // the run's last status text (held back while stopping)
    QString FStatusDetail;   // the detail of the failure shown
    QString FStatusNote;     // the window's own note on that failure, or on files that succeeded
    QStringList FNotedFiles; // status line and note of each file of the run that has a note

    // The wait for a worker: the loop that runs meanwhile, and a wake-up already on its way.
    QEventLoop* FWaitLoop = nullptr;
    // Files of the run: listed and done; the run's bytes, -1 where the run does not know them;
    // the file whose line shows; the bars move between the run's start and its end.
    int FFilesListed = 0;
    int FFilesDone = 0;
    std::int64_t FRunBytes = -1;
    std::size_t FFileShown = 0;
    bool FProgressLive = false;
    TProgressMailbox FProgress; // written by the workers' threads
};

} // namespace quarzel
