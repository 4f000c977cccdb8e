// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "fields/unsavedlines.h"

#include "platform/modal.h"

namespace fields {

// Asks the clerk before unsaved lines are lost, and skips the question when there are none;
// emptying the list is left to the caller.
QString dropUnsavedLinesQuestion()
{
    return QStringLiteral("The entries and insurance policies added since the last save have not been saved. "
                          "Drop them and load the patient?");
}

bool mayDropUnsavedLines(const QStringList& mMults, QWidget* parent)
{
    if (mMults.isEmpty())
        return true;
    // Anything but Yes refuses the load.
    return platform::askQuestion(dropUnsavedLinesQuestion(), parent) == platform::Answer::Yes;
}

} // namespace fields
