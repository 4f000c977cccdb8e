// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/selpt_tabdelegate.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace {
constexpr int kTextMargin = 3; // pixels left and right of the text inside the row
}

TabStopDelegate::TabStopDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void TabStopDelegate::setTabStops(const QVector<qreal>& pixels) { mTabStops = pixels; }

QTextOption TabStopDelegate::textOption() const
{
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    QList<QTextOption::Tab> tabs;
    for (qreal stop : mTabStops)
        tabs.append(QTextOption::Tab(stop, QTextOption::LeftTab));
    option.setTabs(tabs);
    return option;
}

QFont TabStopDelegate::rowFont(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QFont font = option.font;
    if (index.row() == 0)
        font.setBold(true);
    return font;
}

void TabStopDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString rowText = opt.text;
    opt.text.clear(); // the style draws background, selection and focus; the text is ours
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    painter->save();
    const bool selected = opt.state & QStyle::State_Selected;
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(rowFont(option, index));
    const QRectF textRect = QRectF(opt.rect).adjusted(kTextMargin, 0, -kTextMargin, 0);
    QTextOption to = textOption();
    to.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    painter->drawText(textRect, rowText, to);
    painter->restore();
}

QSize TabStopDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString rowText = index.data(Qt::DisplayRole).toString();
    const QFontMetricsF metrics(rowFont(option, index));
    // Width of the row as laid out: the part after the last TAB starts at the stop that TAB reaches.
    const qreal textWidth = metrics.horizontalAdvance(rowText, textOption());
    const int width = static_cast<int>(std::ceil(textWidth)) + 2 * kTextMargin;
    const int height = static_cast<int>(std::ceil(metrics.height())) + 4;
    return { width, height };
}
