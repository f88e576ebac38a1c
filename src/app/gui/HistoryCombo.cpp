// SPDX-License-Identifier: GPL-3.0-or-later
// An editable combo box with a history.
#include "app/gui/HistoryCombo.h"

#include <QFileInfo>
#include <QFocusEvent>
#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <cstdio>
#include <vector>

#include "platform/IniFile.h"
#include "platform/QuoteName.h"

namespace quarzel {

namespace {
// Keeps an editable combo box in step with a history list that is the real data. The methods here
// change FHistoryList first, and UpdateList then rebuilds the widget's items from it, so code that
// changes the list through HistoryList() has to call UpdateList itself. UpdateList also sets
// FDropDown, which decides whether the popup opens, how the field is painted and how wide the edit
// area is. The INI names stored on loading are used again by the destructor for saving, and the
// focus events track edits and feed the history.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
} // namespace

THistoryCombo::THistoryCombo(QWidget* Parent) : QComboBox(Parent) {
    setObjectName(QStringLiteral("HistoryCombo"));
    setEditable(true);
    lineEdit()->setObjectName(QStringLiteral("HistoryEdit"));
    // The history decides what the list holds; Enter must not add entries of its own.
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(false);
    UpdateList();
}

THistoryCombo::~THistoryCombo() {
    const std::string section = FIniSection;
    std::string error;
    // A held file nobody writes any more (its owner has gone) is written here.
    if (!SaveToIni(error) || !FIni.Held()) {
        if (!error.empty())
            // A destructor cannot ask the user; the history of this run is lost, the file keeps the last one.
            (void)std::fprintf(stderr, "quarzel: history \"%s\" not saved: %s\n", section.c_str(),
                               QuoteName(error).c_str());
        return;
    }
    try {
        FIni.Flush();
    } catch (const std::exception& e) {
        (void)std::fprintf(stderr, "quarzel: history \"%s\" not saved: %s\n", section.c_str(),
                           QuoteName(e.what()).c_str());
    }
}

bool THistoryCombo::SaveToIni(std::string& Error) {
    Error.clear();
    if (FIniFileName.empty() || FIniSection.empty()) return false;
    try {
        if (FIni.Held()) {
            FHistoryList.SaveToIni(FIni, FIniSection, FEraseSection);
        } else {
            TIniFile ini(FIniFileName);
            FHistoryList.SaveToIni(ini, FIniSection, FEraseSection);
        }
    } catch (const std::exception& e) {
        Error = e.what();
        return false;
    }
    FIniSection.clear(); // saved once
    return true;
}

void THistoryCombo::SetReadOnly(bool Value) {
    if (Value == FReadOnly) return;
    FReadOnly = Value;
    lineEdit()->setReadOnly(Value);
    UpdateList();
}

void THistoryCombo::SetMaxItems(int Value) {
    // SetMaxLen can refuse a value, so the length is read back and the list is rebuilt only if it
    // really changed.
    const int before = FHistoryList.MaxLen();
    FHistoryList.SetMaxLen(Value);
    if (FHistoryList.MaxLen() != before) UpdateList();
}

void THistoryCombo::LoadFromIni(const std::string& IniName, const std::string& Section) {
    // Stored before the check, so a file that does not exist yet still gets the history at
    // destruction.
    FIniFileName = IniName;
    FIniSection = Section;
    if (!Section.empty() && QFileInfo::exists(Q(IniName))) {
        FHistoryList.LoadFromIni(IniName, Section);
        UpdateList();
    }
}

void THistoryCombo::LoadFromIni(const TIniFile& Ini, const std::string& Section) {
    FIni = Ini;
    FIniFileName = Ini.FileName();
    FIniSection = Section;
    if (!Section.empty() && Ini.HasFile()) {
        FHistoryList.LoadFromIni(Ini, Section);
        UpdateList();
    }
}

void THistoryCombo::Loaded() {
    if (FIniFileName.empty() || FIniSection.empty()) return;
    if (FIni.Held())
        FHistoryList.LoadFromIni(FIni, FIniSection);
    else
        FHistoryList.LoadFromIni(FIniFileName, FIniSection);
    UpdateList();
}

// Only the history changes; a caller who wants the entry shown sets the text as well, as
// ShowInField does.
void THistoryCombo::AddItem(const QString& S) {
    FHistoryList.AddString(S.toStdString());
    UpdateList();
}

void THistoryCombo::AddItemObject(const QString& S, void* AObject) {
    FHistoryList.AddStringObject(S.toStdString(), AObject);
    UpdateList();
}

void THistoryCombo::DeleteItem(const QString& S) {
    FHistoryList.RemString(S.toStdString());
    UpdateList();
}

int THistoryCombo::FindItem(const QString& AText) const {
    // An empty AText is a prefix of every string, so it yields 0 unless the history is empty.
    for (std::size_t i = 0; i < FHistoryList.Count(); ++i)
        if (Q(FHistoryList.Strings(i)).startsWith(AText, Qt::CaseInsensitive)) return static_cast<int>(i);
    return -1;
}

void THistoryCombo::AssignList(const QStringList& AList) {
    std::vector<std::string> list;
    list.reserve(static_cast<std::size_t>(AList.size()));
    for (const QString& s : AList)
        list.push_back(s.toStdString());
    FHistoryList.AssignList(list);
    UpdateList();
}

void THistoryCombo::UpdateList() {
    // Taken first because clear() and setCurrentIndex(-1) also empty the edit field.
    const QString text = currentText();
    const int cursor = lineEdit()->cursorPosition();
    const bool blocked = blockSignals(true);
    clear();
    for (std::size_t i = 0; i < FHistoryList.Count(); ++i)
        addItem(Q(FHistoryList.Strings(i)),
                QVariant::fromValue(reinterpret_cast<quintptr>(FHistoryList.Objects(i))));
    // Qt selects the first item added to an empty box; this undoes it and must precede
    // setEditText, or the text would be lost.
    setCurrentIndex(-1);
    setEditText(text);
    lineEdit()->setCursorPosition(cursor);
    blockSignals(blocked);
    // Set before FitEditField, which reads it.
    FDropDown = !FHistoryList.Empty() && !FReadOnly;
    FitEditField();
    update();
}

void THistoryCombo::showPopup() {
    if (FDropDown) QComboBox::showPopup();
}

void THistoryCombo::focusInEvent(QFocusEvent* Event) {
    QComboBox::focusInEvent(Event);
    // The drop-down list opening or another window getting active is no entering of the field.
    if (Event->reason() == Qt::PopupFocusReason || Event->reason() == Qt::ActiveWindowFocusReason) return;
    // While FModified is set, the older text stays the reference: "a" left as "b" is modified, and
    // coming back to leave "A" clears the flag, as case is ignored.
    if (!FModified) FSaveText = currentText();
}

void THistoryCombo::focusOutEvent(QFocusEvent* Event) {
    QComboBox::focusOutEvent(Event);
    if (Event->reason() == Qt::PopupFocusReason || Event->reason() == Qt::ActiveWindowFocusReason) return;
    const QString text = currentText();
    FModified = text.compare(FSaveText, Qt::CaseInsensitive) != 0;
    // The text is handed over whether or not it was modified.
    if (FAutoUpdate) {
        FHistoryList.AddString(text.toStdString());
        UpdateList();
    }
}

void THistoryCombo::paintEvent(QPaintEvent* Event) {
    if (FDropDown) {
        QComboBox::paintEvent(Event);
        return;
    }
    // A plain field: the frame and the edit area, no button.
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_ComboBoxFrame | QStyle::SC_ComboBoxEditField;
    opt.activeSubControls = QStyle::SC_None;
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
}

void THistoryCombo::FitEditField() {
    QLineEdit* edit = lineEdit();
    if (!edit) return;
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    QRect r = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    if (!FDropDown) {
        // The edit area takes the button's place as well.
        const int frame = r.left();
        // QRect's right edge is inclusive: with width 200 and left 3 it becomes 196, leaving 3
        // pixels on both sides.
        r.setRight(width() - 1 - frame);
    }
    edit->setGeometry(r);
}

void THistoryCombo::resizeEvent(QResizeEvent* Event) {
    // The base class places the edit field for a box with a button, so the correction has to
    // follow it.
    QComboBox::resizeEvent(Event);
    FitEditField();
}

void THistoryCombo::changeEvent(QEvent* Event) {
    QComboBox::changeEvent(Event);
    if (Event->type() == QEvent::StyleChange || Event->type() == QEvent::FontChange) FitEditField();
}

void THistoryCombo::showEvent(QShowEvent* Event) {
    QComboBox::showEvent(Event);
    FitEditField();
}

} // namespace quarzel
