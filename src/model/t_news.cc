/*
 * Ties each column name to its field in one description, built on the first call and shared by
 * later ones.
 */
#include "model/t_news.h"

namespace velkan::model {

const orm::Record<TNew>& TNew::Describe() {
  static const orm::Record<TNew> kRecord(
      {
          {"id", &TNew::ID},
          {"url", &TNew::Url},
          {"brief", &TNew::Brief},
          {"status", &TNew::Status},
          {"content", &TNew::Content},
      },
      "id");
  return kRecord;
}

}  // namespace velkan::model
