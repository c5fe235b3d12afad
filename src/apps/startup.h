// The start-up check that both batch programs make before they open the
// database: every setting is read and checked, so that a bad one stops the
// program, named, before any connection. Called once, first thing in main;
// not for use from several threads.
#ifndef VELKAN_APPS_STARTUP_H_
#define VELKAN_APPS_STARTUP_H_

#include "common/error.h"
#include "run/settings.h"

namespace velkan {

// Reads and checks the page-fetch, chat, site-table, extraction, database
// wait and run settings, in that order; the first bad one is the error.
Result<run::RunSettings> CheckStartupSettings();

}  // namespace velkan

#endif  // VELKAN_APPS_STARTUP_H_
