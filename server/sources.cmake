# SPDX-FileCopyrightText: 2026 Zelworks
# SPDX-License-Identifier: Apache-2.0
# Two libraries, one arrow: zelregd_net (sessions, listener, the sign-on protocol) uses zelregd_store (the
# database, the registration procedures, users and their codes, settings, the log), never the other way.
set(ZEL_SERVER_STORE_SOURCES
  database.cpp schema.cpp seed.cpp demo.cpp
  registration.cpp reg_patients.cpp reg_dictionary.cpp reg_values.cpp reg_forms.cpp reg_save.cpp reg_save_list.cpp reg_commit.cpp reg_fieldlists.cpp reg_templates.cpp reg_search.cpp reg_text.cpp
  reg_audit.cpp reg_searchaudit.cpp reg_duplicates.cpp reg_loaded.cpp reg_refusal.cpp log.cpp storepool.cpp
  config.cpp userstore.cpp coderules.cpp lockout.cpp securityaudit.cpp administrator.cpp auditreport.cpp)
set(ZEL_SERVER_NET_SOURCES signon.cpp session.cpp listener.cpp signongate.cpp admission.cpp)
# The operator's tools: backup, check, the settings file.
list(APPEND ZEL_SERVER_STORE_SOURCES maintenance.cpp configfile.cpp)
