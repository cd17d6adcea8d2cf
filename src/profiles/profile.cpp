/*
 * Reads and writes a profile file through one table that pairs each key with a pointer to the
 * member holding its value. std::visit resolves each pointer's class and type at compile time; the
 * class chooses the section, and the type chooses between integer and string access. Reading and
 * writing walk the same table, so both use the same key set in the same order. applySaveRules
 * forces settings that depend on the chosen speed, and load and save tie a profile number to its
 * file.
 */
#include "profiles/profile.h"

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "profiles/profile_numbers.h"

#include <type_traits>
#include <variant>

namespace {
// The section names for the receive, send and general parts.
const QString R = QStringLiteral("Setting_R");
const QString S = QStringLiteral("Setting_S");
const QString A = QStringLiteral("Setting_A");

// Where the value of a key lives; its section follows from the part.
using ProfileField =
    std::variant<int ReceiveSettings::*, QString ReceiveSettings::*, int SendSettings::*,
                 QString SendSettings::*, QString GeneralSettings::*>;

// Several key names, such as "Speed", "Port" and "Buff", occur in two sections; the class of the
// member pointer tells them apart.
struct ProfileKey
{
    const char* key;
    ProfileField field;
};

// Every key of a profile file, in file order: read and written from here.
const ProfileKey kProfileKeys[] = {
    {"Speed", &ReceiveSettings::Speed},
    {"Code", &ReceiveSettings::Code},
    {"STbit", &ReceiveSettings::STbit},
    {"Port", &ReceiveSettings::Port},
    {"Change", &ReceiveSettings::Change},
    {"Word", &ReceiveSettings::Word},
    {"Signal", &ReceiveSettings::Signal},
    {"RSignal", &ReceiveSettings::RSignal},
    {"Buff", &ReceiveSettings::Buff},
    {"EndCode", &ReceiveSettings::EndCode},
    {"Control", &ReceiveSettings::Control},
    {"S&E_Char", &ReceiveSettings::SE_Char},

    {"Speed", &SendSettings::Speed},
    {"Code", &SendSettings::Code},
    {"STbit", &SendSettings::STbit},
    {"Port", &SendSettings::Port},
    {"Signal", &SendSettings::Signal},
    {"StartChar", &SendSettings::StartChar},
    {"EndChar", &SendSettings::EndChar},
    {"Feed", &SendSettings::Feed},
    {"Buff", &SendSettings::Buff},
    {"InvTime", &SendSettings::InvTime},
    {"Control", &SendSettings::Control},
    {"Chk Count", &SendSettings::ChkCount},
    {"CRLF_Type", &SendSettings::CRLF_Type},
    {"DNC_Send", &SendSettings::DNC_Send},
    {"SendMsg", &SendSettings::SendMsg},
    {"F_non", &SendSettings::F_non},
    {"N_non", &SendSettings::N_non},
    {"Mail_Flg", &SendSettings::Mail_Flg},
    {"Mail_Address", &SendSettings::Mail_Address},
    {"Mail_Subject", &SendSettings::Mail_Subject},

    {"DirPath_Sub", &GeneralSettings::DirPath_Sub},
};

// Profile is deduced, so one template serves both the const profile in write and the mutable one
// in read; any part other than receive or send falls to general.
template <typename Part, typename Profile> auto& partOf(Profile& p)
{
    if constexpr (std::is_same_v<Part, ReceiveSettings>)
        return p.receive;
    else if constexpr (std::is_same_v<Part, SendSettings>)
        return p.send;
    else
        return p.general;
}

// As in partOf, any part other than receive or send gets section A.
template <typename Part> const QString& sectionOf()
{
    if constexpr (std::is_same_v<Part, ReceiveSettings>)
        return R;
    else if constexpr (std::is_same_v<Part, SendSettings>)
        return S;
    else
        return A;
}

} // namespace

namespace Profiles {

ActiveProfile read(const IniFile& f)
{
    ActiveProfile p;
    for (const ProfileKey& k : kProfileKeys) {
        // The lambda's template parameters are deduced from whichever member-pointer alternative
        // the entry holds.
        std::visit(
            [&]<typename Part, typename T>(T Part::*member) {
                const QString& section = sectionOf<Part>();
                T& value = partOf<Part>(p).*member;
                // Only int and QString members occur in ProfileField, so every other member is
                // read as a string.
                if constexpr (std::is_same_v<T, int>)
                    value = f.readInteger(section, QString::fromLatin1(k.key), value);
                else
                    value = f.readString(section, QString::fromLatin1(k.key), value);
            },
            k.field);
    }
    return p;
}

void write(IniFile& f, const ActiveProfile& p)
{
    for (const ProfileKey& k : kProfileKeys) {
        // Writing visits the same table as reading, so a value that has been written reads back
        // into the same member.
        std::visit(
            [&]<typename Part, typename T>(T Part::*member) {
                const QString& section = sectionOf<Part>();
                const T& value = partOf<Part>(p).*member;
                if constexpr (std::is_same_v<T, int>)
                    f.writeInteger(section, QString::fromLatin1(k.key), value);
                else
                    f.writeString(section, QString::fromLatin1(k.key), value);
            },
            k.field);
    }
}

// In both speed lists of the settings dialog, speed index 5 is the last entry. For any other
// speed, receive forces RSignal to 1 ("開始信号を送信しない") and send forces Feed to 0 ("無し"). At index 5,
// the listed fields are pinned to fixed indices instead.
void applySaveRules(ActiveProfile& p)
{
    ReceiveSettings& r = p.receive;
    if (r.Speed != 5) {
        r.RSignal = 1;
    } else {
        r.Code = 0;
        r.STbit = 1;
        r.Change = 0;
        r.Word = 1;
        r.Signal = 0;
        r.Buff = 3;
        r.EndCode = 0;
    }
    SendSettings& s = p.send;
    if (s.Speed != 5) {
        s.Feed = 0;
    } else {
        s.Signal = 1;
        s.Buff = 0;
    }
}

ActiveProfile load(int profileNumber)
{
    // fileName() normalizes the number, so an invalid number loads profile 1's file.
    return read(IniFile(AppPaths::inPlace(ProfileNumbers::fileName(profileNumber))));
}

bool save(int profileNumber, const ActiveProfile& profile, QString* error)
{
    IniFile file(AppPaths::inPlace(ProfileNumbers::fileName(profileNumber)));
    write(file, profile);
    // The error text is filled in only on failure, and only when a pointer was given.
    if (file.save())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

} // namespace Profiles
