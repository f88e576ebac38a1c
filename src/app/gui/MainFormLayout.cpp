// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's controls, built area by area from top to bottom: direction, method, the three
// fields with their buttons, options, the button row, progress and the status line.
#include "app/gui/MainForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <initializer_list>

#include "app/gui/WindowPlacement.h"

namespace quarzel {

namespace {

// One cap for the three history fields; BuildFolderFields passes it to SetMaxItems of each.
constexpr int kHistoryItems = 15;

// Name and Hint are read as Latin-1, so a literal outside ASCII would show wrongly. The button
// belongs to Parent; its fixed height of 24 matches the minimum height that BuildFolderFields
// gives the field rows.
QToolButton* SmallButton(QWidget* Parent, const char* Name, const char* Hint, const QIcon& Icon) {
    auto* b = new QToolButton(Parent);
    b->setObjectName(QLatin1String(Name));
    b->setToolTip(QLatin1String(Hint));
    b->setIcon(Icon);
    b->setFixedSize(24, 24);
    b->setAutoRaise(true);
    return b;
}

// An ampersand in Text becomes an accelerator once the caller has set a buddy, which then takes
// the focus; without a buddy the label shows the character itself.
QLabel* FieldLabel(QWidget* Parent, const char* Name, const char* Text) {
    auto* l = new QLabel(QLatin1String(Text), Parent);
    l->setObjectName(QLatin1String(Name));
    return l;
}

} // namespace

// The order matters. The icons are loaded before BuildButtonRow uses one, the tab order needs the
// finished controls, and FixWindowSize comes last because it measures the status line as well as
// the content. The controls are created with the window as parent and move under the content
// widget when their layouts join its layout.
void THauptForm::BuildControls() {
    setObjectName(QStringLiteral("HauptForm"));
    setWindowTitle(QStringLiteral("File encryption"));
    setAcceptDrops(true);
    // Index 0 is start and index 1 is stop: SetProcessing picks the icon by the same numbers.
    ImageList[0] = ThemeIcon("media-playback-start", QStyle::SP_MediaPlay, this);
    ImageList[1] = ThemeIcon("media-playback-stop", QStyle::SP_MediaStop, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The controls scroll only where the screen is too small for the designed window.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("paControls"));
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(10, 5, 10, 6);
    body->setSpacing(4);

    BuildDirectionBox(body);
    body->addSpacing(6);
    BuildMethodRow(body);
    body->addSpacing(6);
    BuildFolderFields(body);
    body->addSpacing(6);
    BuildOptionBoxes(body);
    body->addSpacing(6);
    BuildButtonRow(body);
    BuildProgressRow(body);

    FBody = new QScrollArea(this);
    FBody->setObjectName(QStringLiteral("sbxControls"));
    FBody->setFrameShape(QFrame::NoFrame);
    FBody->setWidgetResizable(true);
    FBody->setFocusPolicy(Qt::NoFocus); // not a stop of its own for Tab
    // The scroll area takes ownership of the content, which was created without a parent. Its
    // layout is complete by now, so the area can work from its real size hint.
    FBody->setWidget(content);
    // When the controls scroll up and down, the window widens by the scroll bar: they never
    // scroll sideways.
    FBody->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The minimum width and the current width both follow the bar. With a bar of 15, a window 376
    // wide with a minimum of 376 goes to 391 for both; when the bar goes, 391 + 0 - 15 gives 376
    // again. A window that the user made wider keeps its extra width.
    connect(FBody->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int Max) {
        // Until FixWindowSize has set the content there is nothing to measure, and the window has
        // no designed width yet.
        if (!FContent) return;
        const int bar = Max > 0 ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FBody) : 0;
        if (bar == FScrollBarWidth) return;
        const int min = qMax(376, FContent->minimumSizeHint().width()) + bar;
        // Taken before setMinimumWidth, which may widen the window by itself; read afterwards, the
        // bar would be counted twice.
        const int wider = width() + bar - FScrollBarWidth;
        // Stored before the resize: a resize can change the scroll range and bring the signal back
        // here, and the comparison above then ends that call.
        FScrollBarWidth = bar;
        // The minimum changes first, since the old one, still including the bar, would stop the
        // window from shrinking when the bar goes.
        setMinimumWidth(min);
        resize(qMax(min, wider), height());
    });
    // The scroll area takes the spare height. The status line is added to the outer layout, beside
    // the area and not in it, so it stays in view while the controls scroll.
    outer->addWidget(FBody, 1);
    BuildStatusLine(outer);

    ShowButtonFocus(this);
    ChainTabOrder();
    FixWindowSize(content);
}

void THauptForm::BuildDirectionBox(QVBoxLayout* Body) {
    rgpDirection = new QGroupBox(QStringLiteral("Direction"), this);
    rgpDirection->setObjectName(QStringLiteral("rgpDirection"));
    rgpDirection->setMinimumHeight(51);
    rbEncrypt = new QRadioButton(QStringLiteral("&Encrypt files"), rgpDirection);
    rbEncrypt->setObjectName(QStringLiteral("rbEncrypt"));
    rbDecrypt = new QRadioButton(QStringLiteral("&Decrypt files"), rgpDirection);
    rbDecrypt->setObjectName(QStringLiteral("rbDecrypt"));
    auto* dirRow = new QHBoxLayout(rgpDirection);
    dirRow->addWidget(rbEncrypt, 1);
    dirRow->addWidget(rbDecrypt, 1);
    FDirectionGroup = new QButtonGroup(this);
    FDirectionGroup->addButton(rbEncrypt, 0);
    FDirectionGroup->addButton(rbDecrypt, 1);
    // Checked before the signal is connected, so the initial choice does not run rgpDirectionClick
    // while the later controls do not exist yet.
    rbEncrypt->setChecked(true);
    // A change of direction, not a click: clicking the chosen radio (or its accelerator) again
    // would swap the folders and forget the password for nothing.
    connect(FDirectionGroup, &QButtonGroup::idToggled, this, [this](int, bool Checked) {
        // One change toggles two radios, one off and one on; taking just the one switched on gives
        // a single call.
        if (Checked) rgpDirectionClick();
    });
    Body->addWidget(rgpDirection);
}

void THauptForm::BuildMethodRow(QVBoxLayout* Body) {
    auto* methodRow = new QHBoxLayout;
    laMethod = FieldLabel(this, "laMethod", "&Method:");
    laMethod->setMinimumWidth(65);
    cbxCipher = new QComboBox(this);
    laMethod->setBuddy(cbxCipher);
    cbxCipher->setObjectName(QStringLiteral("cbxCipher"));
    cbxCipher->setEditable(false);
    cbxCipher->setFixedWidth(246);
    QFont bold = cbxCipher->font();
    bold.setBold(true);
    cbxCipher->setFont(bold);
    // Hidden while decrypting, without the rows below moving up.
    for (QWidget* w : {static_cast<QWidget*>(laMethod), static_cast<QWidget*>(cbxCipher)}) {
        QSizePolicy sp = w->sizePolicy();
        sp.setRetainSizeWhenHidden(true);
        w->setSizePolicy(sp);
    }
    methodRow->addWidget(laMethod);
    methodRow->addWidget(cbxCipher);
    methodRow->addStretch(1);
    Body->addLayout(methodRow);
}

// Each field takes a caption row and a row with the combo and its button, with a spacer row
// between fields. The combos and buttons are created before the table of rows, because the table
// copies their pointers.
void THauptForm::BuildFolderFields(QVBoxLayout* Body) {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(1);
    grid->setColumnStretch(0, 1);
    const QIcon folderIcon = ThemeIcon("folder-open", QStyle::SP_DirOpenIcon, this);
    SourceDirEdit = new TCloseUpHistoryCombo(this);
    SourceDirEdit->setObjectName(QStringLiteral("SourceDirEdit"));
    SourceSelectBtn = SmallButton(this, "SourceSelectBtn", "Select source directory", folderIcon);
    FileEdit = new THistoryCombo(this);
    FileEdit->setObjectName(QStringLiteral("FileEdit"));
    FileEdit->setToolTip(QStringLiteral("List of semicolon separated filenames (wildcards are permitted)"));
    FileBtn = SmallButton(this, "FileBtn", "Select files",
                          ThemeIcon("document-open", QStyle::SP_FileDialogContentsView, this));
    DestDirEdit = new THistoryCombo(this);
    DestDirEdit->setObjectName(QStringLiteral("DestDirEdit"));
    DestSelectBtn = SmallButton(this, "DestSelectBtn", "Select destination directory", folderIcon);
    struct TRow {
        const char* Name;
        const char* Caption;
        THistoryCombo* Combo;
        QToolButton* Button;
    };
    const TRow rows[] = {{"laSource", "S&ource directory:", SourceDirEdit, SourceSelectBtn},
                         {"laFiles", "File &names or filter:", FileEdit, FileBtn},
                         {"laDest", "Des&tination directory:", DestDirEdit, DestSelectBtn}};
    int r = 0;
    // r runs through the grid rows: captions land in 0, 3 and 6, combos and buttons in 1, 4 and 7,
    // spacers in 2 and 5. After the third field r is 8, so no spacer follows it.
    for (const TRow& row : rows) {
        QLabel* l = FieldLabel(this, row.Name, row.Caption);
        l->setBuddy(row.Combo);
        grid->addWidget(l, r++, 0, 1, 2);
        row.Combo->setMinimumWidth(200);
        row.Combo->SetMaxItems(kHistoryItems);
        grid->addWidget(row.Combo, r, 0);
        grid->addWidget(row.Button, r++, 1);
        // r has already moved on past the button, hence r - 1 for the row that holds the field.
        grid->setRowMinimumHeight(r - 1, 24);
        if (r < 6) grid->addItem(new QSpacerItem(0, 4), r++, 0);
    }
    Body->addLayout(grid);
    connect(SourceSelectBtn, &QToolButton::clicked, this, [this] { SourceSelectBtnClick(); });
    connect(DestSelectBtn, &QToolButton::clicked, this, [this] { DestSelectBtnClick(); });
    connect(FileBtn, &QToolButton::clicked, this, [this] { FileBtnClick(); });
    connect(SourceDirEdit, &TCloseUpHistoryCombo::closedUp, this, [this] { SourceDirEditCloseUp(); });
}

void THauptForm::BuildOptionBoxes(QVBoxLayout* Body) {
    auto* boxes = new QVBoxLayout;
    // The same left margin as the button row, so the check boxes and the start button line up.
    boxes->setContentsMargins(25, 0, 0, 0);
    boxes->setSpacing(3);
    cbInfo = new QCheckBox(QStringLiteral("Insert file date and &attribute"), this);
    cbInfo->setObjectName(QStringLiteral("cbInfo"));
    cbComp = new QCheckBox(QStringLiteral("&Compress files"), this);
    cbComp->setObjectName(QStringLiteral("cbComp"));
    cbSubDir = new QCheckBox(QStringLiteral("&Recurse subdirectories"), this);
    cbSubDir->setObjectName(QStringLiteral("cbSubDir"));
    for (QCheckBox* c : {cbInfo, cbComp, cbSubDir})
        boxes->addWidget(c);
    Body->addLayout(boxes);
}

void THauptForm::BuildButtonRow(QVBoxLayout* Body) {
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(25, 0, 0, 0);
    buttons->setSpacing(4);
    // The accelerators of the window's captions differ from one another: E, D, M, O, N, T, A, C,
    // R, S and Q. During a run this button takes P and then F, which are free too. A letter used
    // twice would no longer trigger its control directly.
    btnProcess = new QPushButton(QStringLiteral("&Start"), this);
    btnProcess->setObjectName(QStringLiteral("btnProcess"));
    btnProcess->setToolTip(QStringLiteral("Start processing"));
    btnProcess->setIcon(ImageList[0]);
    // A minimum, not a fixed size: the caption changes between Start, Stop and Cancel file, and a
    // larger font may need more room.
    btnProcess->setMinimumSize(166, 31);
    btnProcess->setDefault(true);
    aiCipher = new TActivityIndicator(this);
    aiCipher->setObjectName(QStringLiteral("aiCipher"));
    InfoBtn = new QToolButton(this);
    InfoBtn->setObjectName(QStringLiteral("InfoBtn"));
    InfoBtn->setToolTip(QStringLiteral("About the program"));
    InfoBtn->setIcon(ThemeIcon("help-about", QStyle::SP_MessageBoxInformation, this));
    InfoBtn->setFixedSize(31, 31);
    EndeBtn = new QPushButton(QStringLiteral("&Quit"), this);
    EndeBtn->setObjectName(QStringLiteral("EndeBtn"));
    EndeBtn->setToolTip(QStringLiteral("Quit program"));
    EndeBtn->setIcon(ThemeIcon("application-exit", QStyle::SP_DialogCloseButton, this));
    EndeBtn->setMinimumSize(71, 31);
    buttons->addWidget(btnProcess);
    buttons->addSpacing(10);
    buttons->addWidget(aiCipher);
    buttons->addStretch(1);
    buttons->addWidget(InfoBtn);
    buttons->addWidget(EndeBtn);
    Body->addLayout(buttons);
    // One handler serves both starting and stopping. The click that starts a run stays inside
    // btnProcessClick until the run ends, so a click on Stop arrives as a nested call and is told
    // apart by Processing().
    connect(btnProcess, &QPushButton::clicked, this, [this] { btnProcessClick(); });
    connect(InfoBtn, &QToolButton::clicked, this, [this] { InfoBtnClick(); });
    // The about button shows only a symbol: F1 is its key.
    InfoBtn->setShortcut(QKeySequence(Qt::Key_F1));
    connect(EndeBtn, &QPushButton::clicked, this, [this] { EndeBtnClick(); });
}

void THauptForm::BuildProgressRow(QVBoxLayout* Body) {
    // Beyond the status line: how far the run is, with the files done of the files listed beside
    // it, and under it how far the current file is.
    const auto bar = [this](const char* Name, int Height) {
        auto* b = new QProgressBar(this);
        b->setObjectName(QLatin1String(Name));
        // Must match kBarSteps in MainFormProgress.cpp, which scales to the same 1000 steps: 3 of
        // 12 files gives 3 * 1000 / 12 = 250, a quarter of the bar.
        b->setRange(0, 1000);
        b->setValue(0);
        b->setTextVisible(false);
        b->setFixedHeight(Height);
        return b;
    };
    pbRun = bar("pbRun", 8);
    pbFile = bar("pbFile", 4);
    laCount = new QLabel(this);
    laCount->setObjectName(QStringLiteral("laCount"));
    laCount->setProperty("noTranslate", true);
    // Room kept even while the count is empty, so the bars do not jump when a short text such as
    // "3 / 12" appears.
    laCount->setMinimumWidth(60);
    laCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* bars = new QVBoxLayout;
    bars->setSpacing(2);
    bars->addWidget(pbRun);
    bars->addWidget(pbFile);
    auto* progress = new QHBoxLayout;
    progress->setContentsMargins(0, 4, 0, 0);
    progress->addLayout(bars, 1);
    progress->addWidget(laCount);
    Body->addLayout(progress);
}

void THauptForm::BuildStatusLine(QVBoxLayout* Outer) {
    StatusBar = new TStatusLine(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Font height plus 4, but at least 17: a font 16 high gives 20, one 12 high gives 17. Being
    // fixed, the height is already right when ContentHeight reads it before the first layout.
    StatusBar->setFixedHeight(qMax(17, StatusBar->fontMetrics().height() + 4));
    StatusBar->setProperty("noTranslate", true);
    StatusBar->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Outer->addWidget(StatusBar);
    // Why a run failed, in whole words under the line, without hovering over it.
    laStatusDetail = new QLabel(this);
    laStatusDetail->setObjectName(QStringLiteral("laStatusDetail"));
    laStatusDetail->setProperty("noTranslate", true);
    laStatusDetail->setTextFormat(Qt::PlainText); // details hold names: never markup
    laStatusDetail->setWordWrap(true);
    laStatusDetail->setContentsMargins(4, 1, 4, 2);
    laStatusDetail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Must follow setTextInteractionFlags, which sets a focus policy of its own when text is
    // selectable by keyboard.
    laStatusDetail->setFocusPolicy(Qt::NoFocus);
    // UpdateStatusTip shows the label as soon as there is a detail or a note, and hides it again
    // when both are empty.
    laStatusDetail->hide();
    Outer->addWidget(laStatusDetail);
}

void THauptForm::ChainTabOrder() {
    // The keyboard goes through the controls as they are seen: top to bottom, left to right.
    QWidget* previous = nullptr;
    // A new control that takes the focus belongs in this list at its place on screen. The element
    // type is spelled out because the pointers have different classes. The method box may stay in
    // the chain while hidden, as Tab passes over hidden widgets.
    for (QWidget* w : std::initializer_list<QWidget*>{
             rbEncrypt, rbDecrypt, cbxCipher, SourceDirEdit, SourceSelectBtn, FileEdit, FileBtn, DestDirEdit,
             DestSelectBtn, cbInfo, cbComp, cbSubDir, btnProcess, InfoBtn, EndeBtn}) {
        if (previous) setTabOrder(previous, w);
        previous = w;
    }
}

void THauptForm::FixWindowSize(const QWidget* Content) {
    // Laid out for 376 x 346 at 96 dpi; the layouts make it larger where fonts need it. The width
    // may grow (the fields stretch); the height is the content's at most, and less where the
    // screen is smaller: then the controls scroll (see PlaceForm).
    FContent = Content;
    // The larger value wins in each direction: content 350 wide with a total height of 330 gives
    // 376 x 346, while 400 x 380 stays as it is. ContentHeight reads FContent, so that is set
    // first.
    const QSize hint = QSize(Content->sizeHint().width(), ContentHeight()).expandedTo(QSize(376, 346));
    resize(hint);
    setMinimumWidth(qMax(376, Content->minimumSizeHint().width()));
    setMaximumHeight(hint.height());
}

// The height at which nothing has to scroll: content, status line and, when shown, the detail
// wrapped at the current window width. isHidden is asked rather than isVisible, which would be
// false for a detail line in a window not yet on screen.
int THauptForm::ContentHeight() const {
    int h = FContent->sizeHint().height() + StatusBar->height();
    if (!laStatusDetail->isHidden()) h += laStatusDetail->heightForWidth(width());
    return h;
}

// Called by UpdateStatusTip after the detail was shown or hidden. Whether the window stood at its
// full height is read before the maximum changes, for the new maximum would alter the answer. A
// window that the user made lower keeps its height.
void THauptForm::FitHeightToContent() {
    // The detail line comes and goes: the window grows by it where the screen has room.
    const bool full = height() >= maximumHeight();
    const int h = qMax(346, ContentHeight());
    // This alone shrinks a window that is now too high. With a detail of 30, a full window goes
    // from 400 to 430 by the resize below; when the detail goes, the maximum of 400 brings it
    // back.
    setMaximumHeight(h);
    if (full && h > height()) {
        resize(width(), h);
        // A window not yet shown is left where it is; on screen, the added height might reach past
        // the work area.
        if (isVisible()) FitFormToWorkArea(this);
    }
}

} // namespace quarzel
