// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QUrl>

/// The local help page that Help opens. Windows keeps the site's fixed page; elsewhere the first
/// zelreg/REROVA_ZQ_Help.html found in the XDG data folders (~/.local/share, /usr/local/share, /usr/share),
/// or the user's own path when a site has not installed one, so the shell reports what is missing.
QUrl helpPageUrl();
