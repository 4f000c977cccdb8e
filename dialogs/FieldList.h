// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDialog>
#include <QStringList>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class TRPCBroker;
struct Workspace;

/// The ad hoc field list of the Utilities menu ("AD HOC FIELD SELECTION"), shown modally. Created once at start-up,
/// hidden, and kept for the whole run. The Source list holds every field the server offers, the Target list the
/// fields of the one-off form in their order. "Finished" asks the server for their definition lines for the
/// workspace's patient; the main window reads them from fieldLines() once the window has closed.
class TForm5 : public QDialog {
    Q_OBJECT
public:
    explicit TForm5(Workspace& workspace, QWidget* parent = nullptr);
    ~TForm5() override;

    Workspace& workspace() { return mWorkspace; }
    /// The field-definition lines "Finished" received; empty after any other way out.
    const QStringList& fieldLines() const { return mFieldLines; }
    /// The field-list lines "Finished" asked for them with (the same load can be made again).
    const QStringList& requestedLines() const { return mRequestedLines; }
    /// True when "Cancel" or "Finished" closed the window (the main window then takes its cleared height).
    bool closedByMenu() const { return mClosedByMenu; }
    /// Shows the window modally after FormShow filled it; a failing FormShow shows its error and no window.
    int execShown();
    /// Places the window from the main window's geometry: left edge at its middle, 125 pixels above its top.
    void placeBeside(const QWidget* mainWindow);

    /// Fills the "Field Group" submenu and the Source list from the server; throws as the broker does.
    void FormShow();
    /// The question a Field Group choice asks before it replaces Target lines the manager chose by hand.
    static QString replaceTargetQuestion(const QString& group);

    // Event handlers under their designer names; each runs inside the action guard.
    /// Field Group: the group's fields replace the Target list, after a Yes when it holds other lines than the
    /// last group put there.
    void f5FormClick(const QString& group);
    void sbMSelectClick();
    void sbSelectAllClick();
    void sbDeleteTargetClick();
    void sbMoveUpClick();
    void sbMoveDownClick();
    void Finished1Click();
    void Cancel1Click();
    void Alphabetical1Click();
    void Field1Click();
    void hELP1Click();

    QListWidget* lbxFieldSource = nullptr;
    QListWidget* lbxFieldTarget = nullptr;
    QMenu* FieldGroup1 = nullptr;
    QMenuBar* f5Main = nullptr;
    QPushButton* sbMSelect = nullptr;
    QPushButton* sbSelectAll = nullptr;
    QPushButton* sbDeleteTarget = nullptr;
    QPushButton* sbMoveUp = nullptr;
    QPushButton* sbMoveDown = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    QPushButton* addButton(const char* name, const QString& caption, int left, int top);
    void cancel();
    TRPCBroker& broker() const;

    Workspace& mWorkspace;
    QStringList mFieldLines;
    QStringList mRequestedLines;
    QStringList mGroupLines; // what the last Field Group choice put into the Target list
    bool mClosedByMenu = false;
    QWidget* mClient = nullptr;
};
