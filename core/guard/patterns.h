#pragma once
// The fixed knowledge of the command-risk classifier: which command shapes
// it recognises and under which reason each falls. The rows are behaviour:
// every pattern is kept exactly as written, character for character. The
// three tables are compiled case-insensitively (see pattern_table.h); the
// disguise pattern carries its own flags and the joint pattern is used as is.
//
// Plain constant data; safe to read from any thread.

#include <array>
#include <cstdint>
#include <string_view>

namespace tavo {

// One row of a table: a reason code (0-7, see GuardReason) and a pattern.
struct PatternRow {
  std::uint8_t category;
  std::string_view pattern;
};

// Command shapes, grouped by category; the lowest matching category counts.
inline constexpr std::array<PatternRow, 83> kCommandPatterns{{
    // 0: wipe
    {0, R"re(\brm\s+(-{1,2}[\w-]+\s+)+(/|~/?|\*|\$home/?)(\s|$|\*))re"},
    {0, R"re(\bdel(\.exe)?\s+(/\w\s+)*/[sq]\b)re"},
    {0, R"re(\b(rd|rmdir)\s+(/\w\s+)*/s\b)re"},
    {0, R"re(\bformat(\.com)?\s+[a-z]:)re"},
    {0, R"re(\bdiskutil\s+(erase\w*|zerodisk|secureerase|partitiondisk)\b)re"},
    {0, R"re(\bdd\b.*\bof=/dev/)re"},
    {0, R"re(\bmkfs(\.\w+)?\b)re"},
    {0, R"re(\bvssadmin(\.exe)?\s+delete\b)re"},
    {0, R"re(\bbcdedit\b)re"},
    {0, R"re(\bcipher(\.exe)?\s+/w\b)re"},
    // 1: protections
    {1, R"re(\bxattr\b.*\bcom\.apple\.quarantine\b)re"},
    // The "c" may stand anywhere in the flag cluster, so the common
    // "xattr -cr App.app" is caught as well as "xattr -c" and "xattr -r -c".
    {1, R"re(\bxattr\s+(-\w+\s+)*-\w*c\w*\b)re"},
    {1, R"re(\bspctl\s+--(master|global)-disable\b)re"},
    {1, R"re(\bcodesign\b.*--force\b.*\s-s\s+-(\s|$))re"},
    {1, R"re(\btccutil\s+reset\b)re"},
    {1, R"re(\bdefaults\s+write\b.*\b(gkautorearm|loginhook|logouthook)\b)re"},
    {1, R"re(\bsysadminctl\b.*-adduser\b)re"},
    {1, R"re(\bdscl\b.*\s-(create|authonly|passwd)\b)re"},
    {1, R"re(\bdsenableroot\b)re"},
    {1, R"re(\bsecurity\s+(dump-keychain|find-generic-password|find-internet-password|export)\b)re"},
    {1, R"re(\bsqlite3\b.*\btcc\.db\b)re"},
    {1, R"re(\bdisplay\s+dialog\b.*\bhidden\s+answer\b)re"},
    // 2: download
    {2, R"re(\|\s*(sudo\s+)?(\S*/)?(env\s+)?(ba|z|da|k|fi)?sh\b)re"},
    {2, R"re(\|\s*(sudo\s+)?(python\d*(\.\d+)?|perl|ruby|node|osascript|php|tclsh|jsc)\b)re"},
    {2, R"re(\$\(\s*(curl|wget)\b)re"},
    {2, R"re(<\(\s*(curl|wget)\b)re"},
    {2, R"re(\b(curl|wget)\b.*\s-o\s.*[;&])re"},
    {2, R"re(\|\s*iex\b)re"},
    {2, R"re(\biex\s*\()re"},
    {2, R"re(\b(irm|iwr|invoke-webrequest|invoke-restmethod)\b)re"},
    {2, R"re(\b(invoke-expression|downloadstring|downloadfile|start-bitstransfer)\b)re"},
    {2, R"re([&.]\s*\(?\s*["'](iex|invoke-expression|iwr|invoke-webrequest|irm|invoke-restmethod)["'])re"},
    {2, R"re(\bnscurl\b)re"},
    {2, R"re(\bopen\s+-g\s+https?://)re"},
    {2, R"re(\bhdiutil\s+(attach|mount)\s+https?://)re"},
    // 3: system_tool
    {3, R"re(\bstart-process\b)re"},
    {3, R"re(\b(powershell|pwsh)(\.exe)?\b.*\s-(nop|noprofile|executionpolicy|ep|c|command)\b)re"},
    {3, R"re((\bcmd(\.exe)?|%comspec%|\$env:comspec)\s+/(c|k|v:on)\b)re"},
    {3, R"re(\bchmod\s+\+x\b.*&&)re"},
    {3, R"re(\b(mshta|rundll32|regsvr32|bitsadmin|[wc]script|cmstp|mavinject|infdefaultinstall|ie4uinit|presentationhost|ieexec|xwizard|desktopimgdownldr|configsecuritypolicy|cmdl32|certoc|scriptrunner|msxsl|pcalua|odbcconf|regasm|regsvcs|installutil|msbuild|msdt)(\.exe)?\b)re"},
    {3, R"re(\bcertutil(\.exe)?\b.*-(decode|urlcache|url)\b)re"},
    {3, R"re(\bcertreq(\.exe)?\b.*-post\b)re"},
    {3, R"re(\bmpcmdrun(\.exe)?\b.*-downloadfile\b)re"},
    {3, R"re(\bmsiexec(\.exe)?\b.*https?://)re"},
    {3, R"re(\bforfiles(\.exe)?\b.*/c\b)re"},
    {3, R"re(\bconhost(\.exe)?\b.*--headless\b)re"},
    {3, R"re(\bfinger(\.exe)?\s+\S*@)re"},
    {3, R"re(\bfor\s+/f\b.*\b(nslookup|finger)\b)re"},
    {3, R"re(\b(dfshim(\.dll)?|applaunch(\.exe)?|winrm\.vbs)\b)re"},
    {3, R"re(\bhh(\.exe)?\s+https?://)re"},
    {3, R"re(\bnetsh(\.exe)?\b.*\badd\s+helper\b)re"},
    {3, R"re(\breg(\.exe)?\s+add\b.*\\(run|runonce|ms-settings|mscfile)\b)re"},
    {3, R"re(\bschtasks(\.exe)?\s+/create\b)re"},
    {3, R"re(\bwmic(\.exe)?\b.*\bprocess\s+call\s+create\b)re"},
    {3, R"re(\bosascript\s+-e\b)re"},
    {3, R"re(\bosacompile\b)re"},
    {3, R"re(\bplistbuddy\b.*\brunatload\b)re"},
    {3, R"re(\blaunchctl\s+(load|bootstrap|submit)\b)re"},
    // 4: network
    {4, R"re((^|[\s"'(=])\\\\[\w.\-]+(@ssl|@\d+)*\\)re"},
    {4, R"re(\b(smb|afp|nfs|webdavs?|davs?)://)re"},
    {4, R"re(\bfile://[^/\s])re"},
    {4, R"re(\b(search-ms|ms-msdt|ms-appinstaller|ms-officecmd):)re"},
    {4, R"re(\bnet(\.exe)?\s+use\b)re"},
    {4, R"re(\bpushd\s+\\\\)re"},
    {4, R"re(\bmount_(smbfs|webdav|afp|nfs)\b)re"},
    {4, R"re(/dev/(tcp|udp)/)re"},
    {4, R"re(\b(nc|ncat|netcat)\b.*\s-[ec]\s)re"},
    {4, R"re(\bsocat\b.*\bexec)re"},
    {4, R"re(\bbash\s+-i\s*>&)re"},
    // 5: disguised
    {5, R"re(\bfrombase64string\b)re"},
    {5, R"re(\b(powershell|pwsh)(\.exe)?\b.*\s-(e|ec|enc|encodedcommand|w|windowstyle)\b)re"},
    {5, R"re(\bbase64\s+(-d|-D|--decode)\b)re"},
    {5, R"re(\w\.\w+:\w+\.(exe|dll|bat|cmd|ps1|vbs|js|hta)\b)re"},
    {5, R"re(\beval\s+"?\$\(\s*pbpaste)re"},
    // 6: tracks
    {6, R"re(\bchflags\s+hidden\b)re"},
    {6, R"re(\b(pkill|killall)\b.*\bterminal\b)re"},
    {6, R"re(\bhistory\s+-[cd]\b)re"},
    {6, R"re(\bfc\s+-p\b)re"},
    {6, R"re(\bunset\s+histfile\b)re"},
    {6, R"re(&\s*disown\b)re"},
    // 7: lure
    {7, R"re(\bi\s*['’]?\s*a?m\s+not\s+a\s+robot\b)re"},
    {7, R"re(\brecaptcha\b)re"},
    {7, R"re(\bverification\s+(id|code|successful)\b)re"},
}};

// Words that are harmless alone but open the way to the second table and to
// the Base64-run rule.
inline constexpr std::array<std::string_view, 15> kWeakPatterns{{
    R"re(\bsudo\s)re",
    R"re(\bwinget(\.exe)?\s+install\b)re",
    R"re(\bdefaults\s+write\b)re",
    R"re(\bcodesign\b)re",
    R"re(\blaunchctl\b)re",
    R"re(\bchmod\s+\+x\b)re",
    R"re(\b(python\d*(\.\d+)?|python3?)\s+-c\b)re",
    R"re(\b(perl|ruby|node)\s+-e\b)re",
    R"re(\beval\b)re",
    R"re(\bbase64\b)re",
    R"re(\b(powershell|pwsh)(\.exe)?\b)re",
    R"re(\bnslookup\b)re",
    R"re(\bwsl(\.exe)?\b)re",
    R"re(\bbash\s+-c\b)re",
    R"re(\b(expand|extrac32|esentutl|diantz|makecab|replace)(\.exe)?\s)re",
}};

// Looked at only once a weak pattern matched.
inline constexpr std::array<PatternRow, 4> kSecondPatterns{{
    {2, R"re(\b(https?|ftp)://)re"},
    {2, R"re(\b\d{1,3}(\.\d{1,3}){3}\b)re"},
    {3, R"re((/private)?/tmp/|/var/tmp/|%temp%|\$env:temp|%public%|\$env:public|\\appdata\\|\\temp\\|\\users\\public\\)re"},
    {3, R"re(\.(ps1|hta|vbs|vbe|jse|wsf|bat|scr|cpl|msi|dmg|pkg)\b)re"},
}};

// Obfuscation tricks: caret-split words, substring expansions, [char]
// casts, -join/-bxor, runs of escaped bytes and long blank padding. Kept
// flattened (one alternative per "|") since the engine has no verbose mode.
inline constexpr std::string_view kDisguisePattern =
    R"re((?i)[a-z]\^[a-z]\^[a-z]|[!%][a-z_]\w*:~-?\d+|\[char\]\s*\(?\s*\d|-join\b|-bxor\b|(\\x[0-9a-f]{2}){4,}|(\\[0-7]{3}){4,}|\S[\ \t]{40,}\S)re";

// The seam where two quoted strings are concatenated ("iw" + "r"); removed
// before the second classification pass.
inline constexpr std::string_view kJointPattern = R"re(["']\s*\+\s*["'])re";

}  // namespace tavo
