// TNew is one row of the news table t_news as velkan-orm reads and saves it.
#ifndef VELKAN_MODEL_T_NEWS_H_
#define VELKAN_MODEL_T_NEWS_H_

#include <cstdint>
#include <string>

#include "orm/record.h"

namespace velkan::model {

struct TNew {
  // The primary key as the server sent it: an integer, signed or unsigned,
  // for every row that can be saved (see orm::DB::Save).
  orm::Value ID = int64_t{0};
  std::string Url;      // the article page's address
  std::string Brief;    // the generated brief; empty means none
  std::string Status;   // the row's state word
  std::string Content;  // the article's plain text

  std::string TableName() const { return "t_news"; }

  // Columns id, url, brief, status, content, in this order; id is the key.
  static const orm::Record<TNew>& Describe();
};

}  // namespace velkan::model

#endif  // VELKAN_MODEL_T_NEWS_H_
