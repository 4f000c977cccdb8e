// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "fields/formbuilder.h"

#include "fields/dates.h"
#include "fields/entrywatch.h"
#include "fields/fieldediting.h"
#include "fields/fieldline.h"
#include "platform/guard.h"
#include "platform/wiretext.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

namespace fields {

namespace {
    const QLatin1String kValidatorName("zelNoCaret");

    // No exception may cross the event loop: whatever a handler lets through ends in the standard error box.
    template <typename F> void guarded(QWidget* control, F&& call) { platform::guard(control->window(), call); }

    // An edit box that tells its host when the clerk enters or leaves it. Focus that comes back with the window
    // (after a dialog that the enter handler opened) or leaves for a popup, the menu bar or a tool tip is not an
    // enter or an exit, or the dialog would open again and again (enteredByClerk, movedByClerk).
    class FieldEdit : public QLineEdit {
    public:
        FieldEdit(QWidget* parent, FieldHost& host, EnterHandler enter, bool postalExit, bool dateExit)
            : QLineEdit(parent)
            , mHost(&host)
            , mEnter(enter)
            , mPostalExit(postalExit)
            , mDateExit(dateExit)
        {
            watchWindowFocus();
            if (enter == EnterHandler::PointerFile) {
                connect(this, &QLineEdit::textEdited, this, [this] {
                    if (FieldHost* current = mHost)
                        guarded(this, [&] { current->referenceListTyped(this); });
                });
            }
        }
        bool opensOnEntry() const { return mEnter != EnterHandler::None; }
        // Removed from the form: focus moving away while it goes must not start a lookup.
        void retire()
        {
            mHost = nullptr;
            blockSignals(true);
        }

    protected:
        void focusInEvent(QFocusEvent* event) override
        {
            QLineEdit::focusInEvent(event);
            if (!mHost || mEnter == EnterHandler::None || !enteredByClerk(this, event->reason()))
                return;
            FieldHost* host = mHost;
            guarded(this, [&] {
                switch (mEnter) {
                case EnterHandler::PointerFile:
                    host->pointerFile(this);
                    break;
                case EnterHandler::MultipleField:
                    host->multipleField(this);
                    break;
                case EnterHandler::InsurForm:
                    host->insurForm(this);
                    break;
                case EnterHandler::None:
                    break;
                }
            });
        }
        void keyPressEvent(QKeyEvent* event) override
        {
            if (mHost && mEnter == EnterHandler::PointerFile && isListKey(event)) {
                bool taken = false;
                FieldHost* host = mHost;
                const int key = event->key();
                guarded(this, [&] { taken = host->referenceListKey(this, key); });
                if (taken)
                    return;
            }
            QLineEdit::keyPressEvent(event);
        }
        void focusOutEvent(QFocusEvent* event) override
        {
            QLineEdit::focusOutEvent(event);
            noteFocusOut(this, event->reason());
            if (!mHost || !byClerk(event->reason()))
                return;
            FieldHost* host = mHost;
            if (mPostalExit)
                guarded(this, [&] { host->fieldExit(this); });
            if (mDateExit && mHost)
                guarded(this, [&] { host->dateExit(this); });
        }

    private:
        static bool byClerk(Qt::FocusReason reason) { return movedByClerk(reason); }
        static bool isListKey(const QKeyEvent* event)
        {
            const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
            const int key = event->key();
            return mods == Qt::NoModifier
                && (key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape);
        }
        FieldHost* mHost;
        EnterHandler mEnter;
        bool mPostalExit;
        bool mDateExit;
    };

    // One validator per container serves every entry control on it: a "^" would shift the pieces of the save
    // line, and a character outside the wire's set cannot be stored. The window showing the form may have made
    // it already, to show why a key was refused.
    QValidator* noCaretValidator(QWidget* parent)
    {
        if (auto* existing = parent->findChild<QValidator*>(kValidatorName, Qt::FindDirectChildrenOnly))
            return existing;
        auto* validator = new platform::WireTextValidator(parent);
        validator->setObjectName(kValidatorName);
        return validator;
    }

    // The platform's default heights at the builder's font. A size hint polishes the widget and, for a combo box,
    // measures every entry, which costs more than the rest of the build; the height is the same for every row,
    // so it is measured once per font and style.
    struct RowHeights {
        int label = 0;
        int edit = 0;
        int combo = 0;
    };
    RowHeights rowHeights(QWidget* parent, const QFont& font)
    {
        static QString cachedKey;
        static RowHeights cached;
        const QString key = font.key() + u'|' + parent->style()->name();
        if (key != cachedKey) {
            QLabel label(QStringLiteral("Xg"), parent);
            label.setFont(font);
            QLineEdit edit(parent);
            edit.setFont(font);
            QComboBox combo(parent);
            combo.setEditable(true);
            combo.setFont(font);
            cached = { label.sizeHint().height(), edit.sizeHint().height(), combo.sizeHint().height() };
            cachedKey = key;
        }
        return cached;
    }

    // Children of a hidden container appear with it; only a shown one needs each new child shown.
    void showIn(QWidget* parent, QWidget* control)
    {
        if (parent->isVisible())
            control->show();
    }

    // A screen reader announces the caption and the field's help with the entry control.
    void describe(QWidget* control, const QString& caption, const QString& help)
    {
        control->setAccessibleName(caption);
        QString text = help;
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        control->setAccessibleDescription(text.simplified());
    }
} // namespace

QString toolTipFor(const QString& hint)
{
    QString tip = hint;
    tip.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (Qt::mightBeRichText(tip))
        tip = Qt::convertFromPlainText(tip, Qt::WhiteSpacePre);
    return tip;
}

void BasicFieldHost::colorText(QWidget* control) { fields::colorText(control); }

void buildField(QWidget* parent, QStringList& masterLB, FieldHost& host, const QString& caption, int multCount,
    const QString& descriptor, const QString& help, const QString& value, bool transparent, bool autoSize,
    const QString& prefix, int index, int top, int left)
{
    const QString number = QString::number(index);
    const QFont font(QString::fromLatin1(kFontName), kFontPoints);

    auto* label = new QLabel(parent);
    label->setObjectName(prefix + number);
    label->setTextFormat(Qt::PlainText);
    label->setText(caption);
    label->setAutoFillBackground(!transparent);
    label->setFont(font);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const RowHeights heights = rowHeights(parent, font);
    // Auto-size fits the height to the text; the width is set afterwards, so it always ends at 255.
    label->setGeometry(left, top, kLabelWidth, autoSize ? heights.label : label->height());
    showIn(parent, label);
    masterLB << label->objectName();

    const EntryKind kind = entryKind(descriptor);
    const QString entry = QLatin1String("e") + prefix + number;
    const int entryLeft = label->width() + kEntryGap;
    const QString tip = toolTipFor(help);

    if (kind == EntryKind::Combo) {
        // The pick list is cut first: a bad entry then leaves no combo box behind outside the registry.
        const QStringList entries = pickList(descriptor);
        auto* combo = new QComboBox(parent);
        combo->setObjectName(entry);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setFont(font);
        combo->addItems(entries);
        const int match = combo->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
        combo->setCurrentIndex(match);
        if (match < 0)
            combo->setEditText(value); // shown even when it is not in the pick list
        combo->setValidator(noCaretValidator(parent));
        combo->setToolTip(tip);
        describe(combo, caption, help);
        combo->setGeometry(entryLeft, top - kComboRaise, kEntryWidth, heights.combo);
        // Only the clerk's typing and picking count as a change; texts set by the program do not.
        FieldHost* hostPtr = &host;
        QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo,
            [combo, hostPtr] { guarded(combo, [&] { hostPtr->colorText(combo); }); });
        QObject::connect(combo, qOverload<int>(&QComboBox::activated), combo,
            [combo, hostPtr] { guarded(combo, [&] { hostPtr->colorText(combo); }); });
        showIn(parent, combo);
        masterLB << entry;
    } else if (kind == EntryKind::Edit) {
        auto* edit = new FieldEdit(parent, host, enterHandler(caption, multCount, descriptor), isPostalCaption(caption),
            isDateField(descriptor));
        edit->setObjectName(entry);
        edit->setText(value); // before the change handler, so a fresh field carries no mark
        edit->setFont(label->font());
        edit->setValidator(noCaretValidator(parent));
        edit->setGeometry(entryLeft, top - kEditRaise, kEntryWidth, heights.edit);
        FieldHost* hostPtr = &host;
        QObject::connect(
            edit, &QLineEdit::textChanged, edit, [edit, hostPtr] { guarded(edit, [&] { hostPtr->colorText(edit); }); });
        edit->setToolTip(tip);
        describe(edit, caption, help);
        showIn(parent, edit);
        masterLB << entry;
    }
}

void GTF(QWidget* parent, const QStringList& mData, QStringList& masterLB, FieldHost& host)
{
    for (int n = 0; n < mData.size(); ++n) {
        const FieldLine field = parseFieldLine(mData.at(n));
        buildField(parent, masterLB, host, field.caption, field.multCount, field.descriptor, hintText(field.help),
            field.value, false, true, QStringLiteral("lbl"), n, kTopFirst + kRowHeight * n, kLabelLeft);
    }
}

QWidget* firstEntryBox(QWidget* parent, const QStringList& masterLB)
{
    for (const QString& name : masterLB) {
        auto* control = parent->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        if (!control || !isEntryControl(control) || !control->isEnabled() || control->isHidden())
            continue;
        if (const auto* edit = dynamic_cast<const FieldEdit*>(control); edit && edit->opensOnEntry())
            continue;
        return control;
    }
    return nullptr;
}

void clearWorkspace(QWidget* parent, QStringList& masterLB)
{
    QHash<QString, QWidget*> byName;
    byName.reserve(masterLB.size());
    for (QObject* child : parent->children()) {
        if (child->isWidgetType() && !child->objectName().isEmpty())
            byName.insert(child->objectName(), static_cast<QWidget*>(child));
    }
    // Every control is silenced before any is hidden: hiding a focused one moves the focus on, and that must not
    // run an enter or exit handler of a field that is going away.
    QList<QWidget*> going;
    going.reserve(masterLB.size());
    for (const QString& name : masterLB) {
        QWidget* control = byName.take(name);
        if (!control)
            continue;
        if (auto* edit = dynamic_cast<FieldEdit*>(control))
            edit->retire();
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            combo->blockSignals(true);
            if (combo->lineEdit())
                combo->lineEdit()->blockSignals(true);
        }
        // The name goes at once, so the next build can reuse it.
        control->setObjectName(QString());
        going << control;
    }
    // The objects go when control returns to the event loop, which is safe even inside one of their own handlers.
    for (QWidget* control : going) {
        control->hide();
        control->deleteLater();
    }
    masterLB.clear();
}

void rebuildForm(QWidget* parent, const QStringList& mData, QStringList& masterLB, FieldHost& host)
{
    clearWorkspace(parent, masterLB);
    GTF(parent, mData, masterLB, host);
}

} // namespace fields
