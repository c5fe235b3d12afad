/*
 * Answers whether a code point is common in Chinese, Japanese or Korean text, from a bitset with
 * one bit for each code point below 0x10000. Build fills it from three UTF-8 strings, the kana
 * ranges and a short list of punctuation; IsFrequent has it built once and then reads one bit per
 * query. CjkScore in the detector asks this for each decoded character beyond ASCII.
 */
#include "encoding/frequent.h"

#include <bitset>
#include <string_view>

#include "util/str/utf8.h"

namespace velkan::encoding {
namespace {

// About 600 of the most used characters of Chinese news text, simplified.
constexpr std::string_view kSimplified =
    "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学"
    "对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面"
    "公同三已老从动两长知民样现分将外但身些与高意进把法此实回二理美点月明其种声全工己话儿者向情部"
    "正名定女问力机给等几很业最间新什打便位因重被走电四第门相次东政海口使教西再平真听世气信北少关"
    "并内加化由却代军产入先山五太水万市眼体别处总才场师书比住员九笑性通目华报立马命张活难神数件安"
    "表原车白应路期叫死常提感金何更反合放做系计或司利受光王果亲界及今京务制解各任至清物台象记边共"
    "风战干接它许八特觉望直服毛林题建南度统色字请交爱让认算论百吃义科怎元社术结六功指思非流每青管"
    "夫连远资队跟带花快条院变联言权往展该领传近留红治决周保达办运武半候七必城父强步完革深区即求品"
    "士转量空甚众技轻程告江语英基派满式李息写呢识极令黄德收脸钱党倒未持取设始版双历越史商千片容研"
    "像找友孩站广改议形委早房音火际则首单据导影失拿网香似斯专石若兵弟谁校读志飞观争究包组造落视济"
    "喜离虽坐集编宝谈府拉黑且随格尽讲布杀微怕母调局根曾准团段终乐切级克精哪官示冷域排球赛场记者"
    "称据悉表示目前已经发展经济企业市场服务工作项目国际技术管理标准建设推进合作加强提高增长投资"
    "价格销售产品公司集团股份银行金融证券基金保险房地产汽车交通安全健康医疗医院教育学校学生考试"
    "警方案件调查法院判决记录网友视频图片信息数据平台发布消息新闻报道中心省县镇村居民群众社区环境"
    "污染气候天气温度降雨地区城市北京上海广州深圳香港台湾美国日本韩国俄罗斯英国法国德国欧洲亚洲"
    "世界全球国家政府部门领导干部会议主席总理书记委员代表人民共和党员组织单位机构"
    "近日日前今年去年明年昨天今天明天上午下午晚上时间小时分钟万元亿美元人民币百分比例率次月号";

// The same, traditional.
constexpr std::string_view kTraditional =
    "這個們為來國說時過會對學裡後麼發還沒於實現經頭從動兩長樣將與進點種聲話兒問機給幾業間電門東"
    "關內產軍萬處總場師書員華報馬張難數車應體親務記邊風戰許覺題統請愛讓認論義術結連遠資隊帶條院"
    "變聯權展該領傳紅決達辦運強區轉輕滿寫識極黃錢黨設雙歷課開無見當樣種實現問題們進行發展經濟"
    "企業市場服務工作項目國際技術管理標準建設推進合作加強提高增長投資價格銷售產品公司集團股份銀行"
    "金融證券基金保險房地產汽車交通安全健康醫療醫院教育學校學生考試警方案件調查法院判決記錄網友視"
    "頻圖片資訊數據平台發佈消息新聞報導中心省縣鎮村居民群眾社區環境汙污染氣候天氣溫度降雨地區城市"
    "北京上海廣州深圳香港臺灣台灣美國日本韓國俄羅斯英國法國德國歐洲亞洲世界全球國家政府部門領導幹"
    "會議主席總統總理書記委員代表人民共和黨員組織單位機構近日前今年去年明年昨天今天明天上午下午"
    "晚上時間小時分鐘萬元億美元新台幣百分比例率次月號記者表示指出認為據悉目前已經這麼那麼甚麼什麼"
    "讀飛觀爭組視濟喜離雖編寶談隨盡講殺調團終樂級哪示陳劉楊黃吳趙週謝鄭蔡許韓馮鄧曹彭曾蕭";

// About 200 of the most used Hangul syllables.
constexpr std::string_view kHangul =
    "이다는의에하고가을지서기사로리한도자대어들인있를으시수나과정아해일게보전부라제주상국요만비거"
    "성면소여우계생장진무와구적되경내원말공오위것신동관마연화그결문학실조개세중물치저회선분야식통"
    "현미금재발명강민방행단업용모안당체표운입법교점출것을했습니까였지만또한및등했다있다없다된다"
    "말했다밝혔다따르면대한한국서울정부대통령기자뉴스사진경찰시장올해지난오늘최근이번관계자";

// Characters repeated within or between the strings do no harm: setting a bit twice changes
// nothing.
void AddAll(std::string_view text, std::bitset<0x10000>* set) {
  uint32_t cp;
  // A length of 0 ends the loop, so a malformed byte in a string would drop the characters after
  // it.
  while (const size_t n = util::DecodeUtf8(text, &cp)) {
    // bitset::set throws for 0x10000 and above, so the strings must keep to the Basic Multilingual
    // Plane.
    set->set(cp);
    text.remove_prefix(n);
  }
}

std::bitset<0x10000> Build() {
  std::bitset<0x10000> set;
  AddAll(kSimplified, &set);
  AddAll(kTraditional, &set);
  AddAll(kHangul, &set);
  for (uint32_t cp = 0x3041; cp <= 0x3096; ++cp) set.set(cp);  // hiragana
  // The range takes in U+30FB, the middle dot, as well.
  for (uint32_t cp = 0x30A1; cp <= 0x30FC; ++cp) set.set(cp);  // katakana and ー
  // Ideographic comma and full stop, the angle and corner brackets, and the
  // full-width punctuation of Chinese text.
  for (const uint32_t cp : {0x3001u, 0x3002u, 0x300Au, 0x300Bu, 0x300Cu, 0x300Du, 0x300Eu,
                            0x300Fu, 0x3010u, 0x3011u, 0xFF01u, 0xFF08u, 0xFF09u, 0xFF0Cu,
                            0xFF1Au, 0xFF1Bu, 0xFF1Fu, 0x201Cu, 0x201Du, 0x2014u, 0x2026u}) {
    set.set(cp);
  }
  return set;
}

}  // namespace

bool IsFrequent(uint32_t cp) {
  static const std::bitset<0x10000> set = Build();
  // The size check comes first because test throws past the end; U+1F600, say, is simply not
  // frequent.
  return cp < set.size() && set.test(cp);
}

}  // namespace velkan::encoding
