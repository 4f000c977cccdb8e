// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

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

private:
    QTextOption textOption() const;
    QFont rowFont(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    QVector<qreal> mTabStops;
};
