// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QElapsedTimer>
#include <QListWidget>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTextOption>
#include <QVector>

/// Draws a list row whose columns are separated by TAB characters at fixed tab stops (in pixels); row 0, the
/// header, is drawn bold. The size hint covers the whole row, so a row is never cut off at its column's edge.
class TabStopDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TabStopDelegate(QObject* parent = nullptr);

    void setTabStops(const QVector<qreal>& pixels);
    const QVector<qreal>& tabStops() const { return mTabStops; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    /// Draws `text` at the tab stops inside `rect`, as a row's text is drawn.
    void drawRowText(QPainter* painter, const QRect& rect, const QString& text) const;

private:
    QTextOption textOption() const;
    QFont rowFont(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    QVector<qreal> mTabStops;
};

/// The result list: typing jumps to the first patient whose name (the CLIENT column) starts with what was typed,
/// letter case ignored; the typing starts again after a pause, as in any list.
class ClientList : public QListWidget {
    Q_OBJECT
public:
    explicit ClientList(QWidget* parent = nullptr);
    void keyboardSearch(const QString& search) override;

private:
    QString mTyped;
    QElapsedTimer mSinceKey;
};

/// A strip above the flowing result list that carries the column titles (row 0's text) over every column in
/// view except the one that starts with row 0 itself, so the titles stay in sight when the list scrolls sideways.
class HeaderStrip : public QWidget {
    Q_OBJECT
public:
    HeaderStrip(QListWidget* list, TabStopDelegate* delegate, QWidget* parent);
    /// The left edges, in the list's viewport, of the columns in view that get titles here.
    QVector<int> titledColumns() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QListWidget> mList;
    QPointer<QObject> mViewport; // compared as a QObject: its last events come while it is destroyed
    TabStopDelegate* mDelegate;
};
