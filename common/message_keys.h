// Keys of the message table. Each constant is named after its key ("-" becomes "_"), so a
// search for a key finds every place that shows its text.
#pragma once

namespace quelta {

// A key of msg_lang.ini; Msg_Text takes nothing else, so no key is typed twice.
struct Msg_Key {
  // The key exactly as written in msg_lang.ini, e.g. "desc10-1". Msg_Text passes it as the ini key
  // within the section of the context's language, so it must match the file's spelling.
  const char* text;
};

namespace msg {
// inline constexpr gives each key a single definition shared by every file that includes this
// header. Each key points at a string literal, so a Msg_Key is copied by value and owns nothing.
inline constexpr Msg_Key title{"title"};
inline constexpr Msg_Key homepage{"homepage"};
// The constants can be in any order, because each key is looked up by its text and not by its
// position.
inline constexpr Msg_Key menu1{"menu1"};
inline constexpr Msg_Key menu2{"menu2"};
inline constexpr Msg_Key menu3{"menu3"};
inline constexpr Msg_Key menu4{"menu4"};
inline constexpr Msg_Key menu5{"menu5"};
inline constexpr Msg_Key menu6{"menu6"};
inline constexpr Msg_Key menu7{"menu7"};
inline constexpr Msg_Key menu8{"menu8"};
inline constexpr Msg_Key menu201{"menu201"};
inline constexpr Msg_Key menu202{"menu202"};
// Idle_Tip_Key picks this key for every language except Kor.
inline constexpr Msg_Key desc65{"desc65"};
inline constexpr Msg_Key desc66{"desc66"};
inline constexpr Msg_Key desc70{"desc70"};
inline constexpr Msg_Key desc81{"desc81"};
inline constexpr Msg_Key desc87{"desc87"};
inline constexpr Msg_Key desc88{"desc88"};
// Idle_Tip_Key picks this key only for Kor.
inline constexpr Msg_Key desc201{"desc201"};
inline constexpr Msg_Key desc203{"desc203"};
inline constexpr Msg_Key desc51{"desc51"};
inline constexpr Msg_Key desc52{"desc52"};
inline constexpr Msg_Key desc53{"desc53"};
inline constexpr Msg_Key desc54{"desc54"};
inline constexpr Msg_Key desc55{"desc55"};
inline constexpr Msg_Key desc56{"desc56"};
inline constexpr Msg_Key desc68{"desc68"};
inline constexpr Msg_Key desc62{"desc62"};
inline constexpr Msg_Key desc63{"desc63"};
inline constexpr Msg_Key butt4{"butt4"};
inline constexpr Msg_Key desc64{"desc64"};
inline constexpr Msg_Key desc1{"desc1"};
inline constexpr Msg_Key desc69{"desc69"};
inline constexpr Msg_Key desc50{"desc50"};
inline constexpr Msg_Key desc27{"desc27"};
inline constexpr Msg_Key desc75{"desc75"};
inline constexpr Msg_Key desc21{"desc21"};
inline constexpr Msg_Key desc23{"desc23"};
inline constexpr Msg_Key butt6{"butt6"};
inline constexpr Msg_Key desc60{"desc60"};
inline constexpr Msg_Key desc61{"desc61"};
inline constexpr Msg_Key desc8{"desc8"};
inline constexpr Msg_Key desc9{"desc9"};
inline constexpr Msg_Key desc10{"desc10"};
// The ini key keeps its hyphen; only the constant's name uses "_", because "-" cannot appear in an
// identifier.
inline constexpr Msg_Key desc10_1{"desc10-1"};
inline constexpr Msg_Key desc10_2{"desc10-2"};
inline constexpr Msg_Key desc86{"desc86"};
inline constexpr Msg_Key desc10_3{"desc10-3"};
inline constexpr Msg_Key desc10_4{"desc10-4"};
inline constexpr Msg_Key butt5{"butt5"};
inline constexpr Msg_Key butt3{"butt3"};
inline constexpr Msg_Key desc73{"desc73"};
// Renamed the same way as desc10_1: the constant desc72_0 reads the key "desc72-0".
inline constexpr Msg_Key desc72_0{"desc72-0"};
inline constexpr Msg_Key desc90{"desc90"};
inline constexpr Msg_Key desc91{"desc91"};
inline constexpr Msg_Key desc92{"desc92"};
inline constexpr Msg_Key desc12{"desc12"};
inline constexpr Msg_Key desc34{"desc34"};
inline constexpr Msg_Key desc33{"desc33"};
inline constexpr Msg_Key butt7{"butt7"};
inline constexpr Msg_Key butt8{"butt8"};
inline constexpr Msg_Key desc13{"desc13"};
inline constexpr Msg_Key desc14{"desc14"};
inline constexpr Msg_Key desc15{"desc15"};
inline constexpr Msg_Key desc58{"desc58"};
inline constexpr Msg_Key desc202{"desc202"};
inline constexpr Msg_Key desc71{"desc71"};
inline constexpr Msg_Key butt1{"butt1"};
inline constexpr Msg_Key desc77{"desc77"};
inline constexpr Msg_Key desc78{"desc78"};
inline constexpr Msg_Key desc76{"desc76"};
inline constexpr Msg_Key desc2{"desc2"};
inline constexpr Msg_Key desc3{"desc3"};
inline constexpr Msg_Key desc4{"desc4"};
inline constexpr Msg_Key desc28{"desc28"};
inline constexpr Msg_Key desc29{"desc29"};
inline constexpr Msg_Key desc85{"desc85"};
inline constexpr Msg_Key desc20{"desc20"};
inline constexpr Msg_Key desc45{"desc45"};
inline constexpr Msg_Key desc46{"desc46"};
inline constexpr Msg_Key desc47{"desc47"};
inline constexpr Msg_Key desc40{"desc40"};
inline constexpr Msg_Key desc48{"desc48"};
inline constexpr Msg_Key desc49{"desc49"};
inline constexpr Msg_Key desc37{"desc37"};
inline constexpr Msg_Key desc38{"desc38"};
inline constexpr Msg_Key desc39{"desc39"};
// An update that could not be completed: the headline, the causes, what happens next.
inline constexpr Msg_Key desc301{"desc301"};
inline constexpr Msg_Key desc302{"desc302"};
inline constexpr Msg_Key desc303{"desc303"};
inline constexpr Msg_Key desc304{"desc304"};
inline constexpr Msg_Key desc305{"desc305"};
inline constexpr Msg_Key desc306{"desc306"};
inline constexpr Msg_Key desc307{"desc307"};
inline constexpr Msg_Key desc308{"desc308"};
inline constexpr Msg_Key desc309{"desc309"};
inline constexpr Msg_Key desc310{"desc310"};
inline constexpr Msg_Key desc311{"desc311"};
inline constexpr Msg_Key desc312{"desc312"};
inline constexpr Msg_Key desc313{"desc313"};
inline constexpr Msg_Key desc314{"desc314"};
inline constexpr Msg_Key desc82{"desc82"};
inline constexpr Msg_Key desc83{"desc83"};
inline constexpr Msg_Key desc84{"desc84"};
// A new key needs a constant here and an entry under the same key in each language's section of
// msg_lang.ini, because a key missing from a section reads as "".
inline constexpr Msg_Key desc89{"desc89"};
}  // namespace msg

}  // namespace quelta
