/*
 * Runs the settings checks one after another and returns at the first error, so later ones never
 * run; the run settings are read last.
 */
#include "apps/startup.h"

#include "article/extract.h"
#include "article/sites.h"
#include "brief/brief.h"
#include "db/timeout.h"
#include "util/http/http.h"

namespace velkan {

Result<run::RunSettings> CheckStartupSettings() {
  for (Error (*check)() : {util::LoadFetchSettings, brief::CheckChatSettings, article::LoadDomMap,
                           article::LoadExtractSettings, db::LoadTimeoutSetting}) {
    if (Error err = check()) return {run::RunSettings(), err};
  }
  return run::ReadRunSettings();
}

}  // namespace velkan
