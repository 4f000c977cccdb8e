// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "dialogs/selpt_tabdelegate.h"

#include "dialogs/selpt_logic.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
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

void TabStopDelegate::drawRowText(QPainter* painter, const QRect& rect, const QString& text) const
{
    QTextOption to = textOption();
    to.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    painter->drawText(QRectF(rect).adjusted(kTextMargin, 0, -kTextMargin, 0), text, to);
}

ClientList::ClientList(QWidget* parent)
    : QListWidget(parent)
{
}

void ClientList::keyboardSearch(const QString& search)
{
    if (search.isEmpty())
        return;
    if (!mSinceKey.isValid() || mSinceKey.elapsed() > QApplication::keyboardInputInterval())
        mTyped.clear();
    mSinceKey.start();
    mTyped += search;
    QStringList rows;
    rows.reserve(count());
    for (int row = 0; row < count(); ++row)
        rows.append(item(row)->text());
    const int found = selpt::clientRowStarting(rows, mTyped);
    if (found < 0)
        return; // nothing starts so: the selection stays
    setCurrentRow(found);
    scrollToItem(item(found));
}

HeaderStrip::HeaderStrip(QListWidget* list, TabStopDelegate* delegate, QWidget* parent)
    : QWidget(parent)
    , mList(list)
    , mViewport(list->viewport())
    , mDelegate(delegate)
{
    QFont bold = list->font();
    bold.setBold(true);
    setFont(bold);
    setFixedHeight(static_cast<int>(std::ceil(QFontMetricsF(bold).height())) + 4);
    // Repainted whenever the list is: after a scroll, new rows or a new layout.
    list->viewport()->installEventFilter(this);
    connect(list->horizontalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
}

QVector<int> HeaderStrip::titledColumns() const
{
    QVector<int> lefts;
    if (!mList || mList->count() < 2)
        return lefts;
    const QRect first = mList->visualItemRect(mList->item(0));
    const int width = mList->viewport()->width();
    for (int row = 1; row < mList->count(); ++row) {
        const QRect rect = mList->visualItemRect(mList->item(row));
        if (rect.top() == first.top() && rect.right() >= 0 && rect.left() < width)
            lefts.append(rect.left());
    }
    return lefts;
}

void HeaderStrip::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    if (!mList)
        return;
    painter.fillRect(rect(), mList->palette().color(QPalette::Base));
    if (mList->count() == 0)
        return;
    const QString titles = mList->item(0)->text();
    const int offset = mList->viewport()->mapTo(parentWidget(), QPoint(0, 0)).x() - x();
    const int cell = mList->gridSize().isValid() ? mList->gridSize().width() : mList->viewport()->width();
    painter.setPen(mList->palette().color(QPalette::Text));
    painter.setFont(font());
    painter.setClipRect(QRect(offset, 0, mList->viewport()->width(), height()));
    for (const int left : titledColumns())
        mDelegate->drawRowText(&painter, QRect(left + offset, 0, cell, height()), titles);
}

bool HeaderStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && watched == mViewport.data())
        update();
    return QWidget::eventFilter(watched, event);
}
