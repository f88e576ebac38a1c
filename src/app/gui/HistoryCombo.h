// SPDX-License-Identifier: GPL-3.0-or-later
// An editable combo box whose drop-down list is the field's history, saved to an INI section.
#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>

#include <string>

#include "app/HistoryList.h"
#include "platform/IniFile.h"

namespace quarzel {

class THistoryCombo : public QComboBox {
    Q_OBJECT
  public:
    explicit THistoryCombo(QWidget* Parent = nullptr);
    // Saves the history when both the file and the section are set.
    ~THistoryCombo() override;

    THistoryList& HistoryList() { return FHistoryList; }
    const THistoryList& HistoryList() const { return FHistoryList; }

    bool AutoUpdate() const { return FAutoUpdate; }
    void SetAutoUpdate(bool Value) { FAutoUpdate = Value; }
    const std::string& IniFileName() const { return FIniFileName; }
    void SetIniFileName(const std::string& Value) {
        FIniFileName = Value;
        FIni = TIniFile();
    }
    const std::string& IniSection() const { return FIniSection; }
    void SetIniSection(const std::string& Value) { FIniSection = Value; }
    bool EraseSection() const { return FEraseSection; }
    void SetEraseSection(bool Value) { FEraseSection = Value; }
    // The text differed from the one it had when the field got the focus, when it was last left.
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    // The history's maximum length; only 1..100 is accepted.
    int MaxItems() const { return FHistoryList.MaxLen(); }
    void SetMaxItems(int Value);

    // Remembers both names for saving; loads the section when the file exists and the section
    // name is not empty.
    void LoadFromIni(const std::string& IniName, const std::string& Section);
    // The same from a settings file held in memory, which the history is saved to as well.
    void LoadFromIni(const TIniFile& Ini, const std::string& Section);
    // Saves the history now (into the held file, for its owner to write) instead of when the
    // field goes; false, with the reason in Error, when it could not be saved.
    bool SaveToIni(std::string& Error);
    void AddItem(const QString& S);
    void AddItemObject(const QString& S, void* AObject);
    void DeleteItem(const QString& S);
    // Index of the first entry that begins with AText (case-insensitive), -1 if none.
    int FindItem(const QString& AText) const;
    void AssignList(const QStringList& AList);
    // The drop-down list becomes the history; a plain field without drop-down button while the
    // history is empty or the field is read-only. The text stays as it was.
    void UpdateList();
    // Called once the owner has set IniFileName and IniSection: loads the history.
    void Loaded();

    // False while the field is a plain edit field.
    bool HasDropDown() const { return FDropDown; }

    void showPopup() override;

  protected:
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

  private:
    void FitEditField();

    THistoryList FHistoryList;
    bool FAutoUpdate = true;
    std::string FIniFileName, FIniSection;
    TIniFile FIni; // held settings file, when LoadFromIni was given one
    bool FEraseSection = false;
    QString FSaveText;
    bool FModified = false;
    bool FReadOnly = false;
    bool FDropDown = false;
};

} // namespace quarzel
