/*
 * Decides whether an application identifier is a known message source (browser, mail, chat or
 * document) or a terminal. The identifier's ASCII letters are lower-cased first. An entry then
 * matches when it equals the identifier, or when it is a prefix followed by a dot, so one entry
 * also covers every dotted identifier below it. source_listed layers the user's removals and
 * additions over the fixed catalogue. not_exe_name judges a path only by the extension of its last
 * component.
 */
#include "core/guard/sources.h"

#include <algorithm>

#include "core/text.h"

namespace tavo {

namespace {

// Each row is an identifier, a display name and a kind. Both reverse-domain identifiers and ".exe"
// names appear, so one display name may have several rows. Identifiers are stored lower-case
// because matches_entry compares them as stored against a lower-cased identifier; an entry with an
// upper-case ASCII letter could never match.
constexpr std::array<SourceRow, 99> kSourceCatalogue{{
    // browser
    {"com.apple.safari", "Safari", SourceKind::Browser},
    {"com.google.chrome", "Google Chrome", SourceKind::Browser},
    {"org.chromium.chromium", "Chromium", SourceKind::Browser},
    {"io.ungoogled-software.ungoogled-chromium", "Ungoogled Chromium", SourceKind::Browser},
    {"org.mozilla.firefox", "Firefox", SourceKind::Browser},
    {"org.mozilla.firefoxdeveloperedition", "Firefox Developer Edition", SourceKind::Browser},
    {"org.mozilla.nightly", "Firefox Nightly", SourceKind::Browser},
    {"io.gitlab.librewolf-community", "LibreWolf", SourceKind::Browser},
    {"net.waterfox.waterfox", "Waterfox", SourceKind::Browser},
    {"company.thebrowser.browser", "Arc", SourceKind::Browser},
    {"company.thebrowser.dia", "Dia", SourceKind::Browser},
    {"com.arc.arc", "Arc", SourceKind::Browser},
    {"com.microsoft.edgemac", "Microsoft Edge", SourceKind::Browser},
    {"com.brave.browser", "Brave", SourceKind::Browser},
    {"com.operasoftware.opera", "Opera", SourceKind::Browser},
    {"com.operasoftware.operaair", "Opera Air", SourceKind::Browser},
    {"com.operasoftware.operadeveloper", "Opera Developer", SourceKind::Browser},
    {"com.operasoftware.operagx", "Opera GX", SourceKind::Browser},
    {"com.operasoftware.operaneon", "Opera Neon", SourceKind::Browser},
    {"com.operasoftware.operaneondeveloper", "Opera Neon Developer", SourceKind::Browser},
    {"com.operasoftware.operanext", "Opera Next", SourceKind::Browser},
    {"com.vivaldi.vivaldi", "Vivaldi", SourceKind::Browser},
    {"com.kagi.kagimacos", "Orion", SourceKind::Browser},
    {"app.zen-browser.zen", "Zen", SourceKind::Browser},
    {"com.duckduckgo.macos.browser", "DuckDuckGo", SourceKind::Browser},
    {"com.bookry.wavebox", "Wavebox", SourceKind::Browser},
    {"com.quark.desktop", "Quark", SourceKind::Browser},
    {"com.naver.whale", "Whale", SourceKind::Browser},
    {"com.tencent.qqbrowserappmac", "QQ Browser", SourceKind::Browser},
    {"io.island.island", "Island", SourceKind::Browser},
    {"ru.yandex.desktop.yandex-browser", "Yandex Browser", SourceKind::Browser},
    {"ai.perplexity.comet", "Comet", SourceKind::Browser},
    {"ai.perplexity.comet-canary", "Comet Canary", SourceKind::Browser},
    {"ai.perplexity.comet-dev", "Comet Dev", SourceKind::Browser},
    {"com.coccoc.coccoc", "Cốc Cốc", SourceKind::Browser},
    {"com.openai.atlas", "ChatGPT Atlas", SourceKind::Browser},
    {"chrome.exe", "Google Chrome", SourceKind::Browser},
    {"msedge.exe", "Microsoft Edge", SourceKind::Browser},
    {"firefox.exe", "Firefox", SourceKind::Browser},
    {"brave.exe", "Brave", SourceKind::Browser},
    {"opera.exe", "Opera", SourceKind::Browser},
    {"vivaldi.exe", "Vivaldi", SourceKind::Browser},
    {"arc.exe", "Arc", SourceKind::Browser},
    {"chromium.exe", "Chromium", SourceKind::Browser},
    {"zen.exe", "Zen", SourceKind::Browser},
    {"librewolf.exe", "LibreWolf", SourceKind::Browser},
    {"waterfox.exe", "Waterfox", SourceKind::Browser},
    {"whale.exe", "Whale", SourceKind::Browser},
    {"browser.exe", "Yandex Browser", SourceKind::Browser},
    {"comet.exe", "Comet", SourceKind::Browser},
    {"duckduckgo.exe", "DuckDuckGo", SourceKind::Browser},
    // mail
    {"com.apple.mail", "Mail", SourceKind::Mail},
    {"com.microsoft.outlook", "Microsoft Outlook", SourceKind::Mail},
    {"org.mozilla.thunderbird", "Thunderbird", SourceKind::Mail},
    {"com.rockysandstudio.deskapp-for-gmail", "DeskApp for Gmail", SourceKind::Mail},
    {"com.yahoo.aerogram", "Yahoo Mail", SourceKind::Mail},
    {"com.readdle.sparkdesktop", "Spark", SourceKind::Mail},
    {"com.superhuman.electron", "Superhuman", SourceKind::Mail},
    {"com.netease.macmail", "NetEase Mail Master", SourceKind::Mail},
    {"com.tencent.foxmail", "Foxmail", SourceKind::Mail},
    {"com.alibaba.alimail.standard", "Alimail", SourceKind::Mail},
    {"com.alibaba.alimail.store.catalyst2", "Alimail", SourceKind::Mail},
    {"cn.coremail.cmclient.dmg", "Coremail", SourceKind::Mail},
    {"com.zoho.mail.desktop", "Zoho Mail", SourceKind::Mail},
    {"com.webcatalog.juli.protonmail", "Proton Mail", SourceKind::Mail},
    {"outlook.exe", "Microsoft Outlook", SourceKind::Mail},
    {"olk.exe", "Outlook (new)", SourceKind::Mail},
    {"hxoutlook.exe", "Mail and Calendar", SourceKind::Mail},
    {"thunderbird.exe", "Thunderbird", SourceKind::Mail},
    {"mailclient.exe", "eM Client", SourceKind::Mail},
    // chat
    {"com.apple.mobilesms", "Messages", SourceKind::Chat},
    {"net.whatsapp.whatsapp", "WhatsApp", SourceKind::Chat},
    {"ru.keepcoder.telegram", "Telegram", SourceKind::Chat},
    {"com.tdesktop.telegram", "Telegram Desktop", SourceKind::Chat},
    {"com.facebook.archon.developerid", "Messenger", SourceKind::Chat},
    {"com.tencent.xinwechat", "WeChat", SourceKind::Chat},
    {"jp.naver.line.rc", "LINE", SourceKind::Chat},
    {"jp.naver.line.mac", "LINE", SourceKind::Chat},
    {"com.kakao.kakaotalkmac", "KakaoTalk", SourceKind::Chat},
    {"com.tinyspeck.slackmacgap", "Slack", SourceKind::Chat},
    {"com.microsoft.teams", "Microsoft Teams (classic)", SourceKind::Chat},
    {"com.microsoft.teams2", "Microsoft Teams", SourceKind::Chat},
    {"com.hnc.discord", "Discord", SourceKind::Chat},
    {"org.whispersystems.signal-desktop", "Signal", SourceKind::Chat},
    {"slack.exe", "Slack", SourceKind::Chat},
    {"ms-teams.exe", "Microsoft Teams", SourceKind::Chat},
    {"teams.exe", "Microsoft Teams (classic)", SourceKind::Chat},
    {"whatsapp.exe", "WhatsApp", SourceKind::Chat},
    {"telegram.exe", "Telegram", SourceKind::Chat},
    {"discord.exe", "Discord", SourceKind::Chat},
    {"signal.exe", "Signal", SourceKind::Chat},
    {"line.exe", "LINE", SourceKind::Chat},
    {"wechat.exe", "WeChat", SourceKind::Chat},
    {"weixin.exe", "WeChat", SourceKind::Chat},
    {"kakaotalk.exe", "KakaoTalk", SourceKind::Chat},
    {"messenger.exe", "Messenger", SourceKind::Chat},
    // document
    {"com.apple.preview", "Preview", SourceKind::Document},
    {"com.apple.textedit", "TextEdit", SourceKind::Document},
    {"notepad.exe", "Notepad", SourceKind::Document},
}};

// Matched the same way as the catalogue. An entry such as "a.b" also accepts "a.b.c", so a short
// prefix stands for a whole family of identifiers.
constexpr std::array<std::string_view, 29> kTerminalList{
    "com.apple.terminal",
    "com.googlecode.iterm2",
    "dev.warp.warp-stable",
    "com.mitchellh.ghostty",
    "net.kovidgoyal.kitty",
    "org.alacritty",
    "io.alacritty",
    "com.github.wez.wezterm",
    "co.zeit.hyper",
    "org.tabby",
    "com.raphaelamorim.rio",
    "com.microsoft.vscode",
    "com.todesktop.230313mzl4w4u92",
    "com.jetbrains",
    "windowsterminal.exe",
    "openconsole.exe",
    "wezterm-gui.exe",
    "alacritty.exe",
    "mintty.exe",
    "wsl.exe",
    "tabby.exe",
    "hyper.exe",
    "code.exe",
    "cursor.exe",
    "powershell.exe",
    "pwsh.exe",
    "cmd.exe",
    "conhost.exe",
    "windows-run-dialog",
};

// `lowered` already has its ASCII letters lower-cased; entries are compared
// as stored.
bool matches_entry(std::string_view lowered, std::string_view entry) {
  // Traced with entry "a.b": "a.b" and "a.b.c" match, but "a.bc" does not, since the next
  // character must be a dot.
  if (!lowered.starts_with(entry)) return false;
  // starts_with already ensured lowered is at least as long as entry, so the index is in range
  // whenever the sizes differ.
  return lowered.size() == entry.size() || lowered[entry.size()] == '.';
}

// Serves both the fixed arrays of string_view and the user's vectors of std::string, since each
// entry binds to matches_entry's string_view.
template <typename Entries>
bool any_matches(const Entries& entries, std::string_view lowered) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const auto& entry) { return matches_entry(lowered, entry); });
}

}  // namespace

// The arrays are namespace-scope constants, so the returned references stay valid for the whole
// program.
const std::array<SourceRow, 99>& source_catalogue() { return kSourceCatalogue; }

const std::array<std::string_view, 29>& terminal_list() { return kTerminalList; }

// Gives each kind the lower-case name used in the catalogue's own grouping.
std::string_view source_kind_name(SourceKind kind) {
  switch (kind) {
    case SourceKind::Browser: return "browser";
    case SourceKind::Mail: return "mail";
    case SourceKind::Chat: return "chat";
    case SourceKind::Document: return "document";
  }
  // Reached only for a value the switch does not name; the caller then gets an empty name.
  return "";
}

// Only the identifier is lower-cased; list entries are compared as stored, so an entry holding an
// upper-case ASCII letter never matches.
bool list_matches(const std::vector<std::string>& list, std::string_view bundle) {
  return any_matches(list, text::ascii_lower(bundle));
}

// Removal outranks addition, which outranks the catalogue. An identifier both removed and added is
// not listed, and an added one is listed even when the catalogue lacks it.
bool source_listed(std::string_view bundle, const SourceChoices& choices) {
  const std::string lowered = text::ascii_lower(bundle);
  if (any_matches(choices.removed, lowered)) return false;
  if (any_matches(choices.added, lowered)) return true;
  return std::any_of(kSourceCatalogue.begin(), kSourceCatalogue.end(),
                     [&](const SourceRow& row) { return matches_entry(lowered, row.id); });
}

bool is_terminal(std::string_view bundle) {
  // An empty identifier is refused at once.
  if (bundle.empty()) return false;
  // The terminal list is matched without regard to ASCII case, while the address-bar identifier
  // below must match exactly, case included.
  if (any_matches(kTerminalList, text::ascii_lower(bundle))) return true;
  // Explorer's address bar runs what is typed into it, but it is no
  // application: only the exact made-up identifier names it.
  return bundle == "windows-explorer-address-bar";
}

// True unless the last path component ends in ".exe" with something before the dot. The comparison
// is case-sensitive, so "A.EXE" counts as not an exe name. Traced: "a/b.exe/" gives "b.exe", so
// false; "b.exe.txt" gives extension "txt", so true. A lone "/" keeps its slash, leaving an empty
// last component, so true.
bool not_exe_name(std::string_view identifier) {
  // A path's last component ignores trailing slashes ("a/b.exe/" names
  // "b.exe").
  while (identifier.size() > 1 && identifier.back() == '/') identifier.remove_suffix(1);
  // With no slash, the whole identifier is the last component.
  const std::size_t slash = identifier.find_last_of('/');
  const std::string_view last = slash == std::string_view::npos ? identifier : identifier.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  // No dot means no extension. A dot at position 0, as in ".exe", leaves no base name, so such a
  // name also counts as not an exe name.
  if (dot == std::string_view::npos || dot == 0) return true;
  return last.substr(dot + 1) != "exe";
}

}  // namespace tavo
