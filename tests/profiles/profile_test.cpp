/*
 * Checks how profile numbers map to files, keys and names, and the load, save-rule and save paths
 * of Profiles against files in a temporary home folder. ProfileNumbers turns a number into a file
 * name, a name key, a menu item and a default name; 6 and 12 take lettered files and are the
 * numbers isOsp accepts, and 0 and 13 fall back to profile 1. Profiles::load of a never-saved
 * number must give the defaults, and applySaveRules forces fixed values that depend on the receive
 * and send speeds. Profiles::save writes CRLF-terminated sections in a fixed key order that load
 * reads back unchanged.
 */
#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "profiles/profile.h"
#include "profiles/profile_numbers.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

TEST(ProfileNumbers, FilesNamesAndMenuItems)
{
    struct Case
    {
        int number;
        const char* file;
        const char* key;
        const char* item;
        const char* name;
    };
    // Numbers after 6 are shifted by one in their names because 6 takes the letter O: 7 gives
    // SetData6.ini and 11 gives SetData10.ini, while 12 takes the letter P.
    const Case cases[] = {
        {1, "SetData1.ini", "SetName1", "Set1", "設定1"},
        {5, "SetData5.ini", "SetName5", "Set5", "設定5"},
        {6, "SetDataO.ini", "SetNameO", "SetO", "OSP専用_NO.1"},
        {7, "SetData6.ini", "SetName6", "Set6", "設定6"},
        {11, "SetData10.ini", "SetName10", "Set10", "設定10"},
        {12, "SetDataP.ini", "SetNameP", "SetP", "OSP専用_NO.2"},
        {0, "SetData1.ini", "SetName1", "Set1", "設定1"}, // edited SetNo: profile 1
        {13, "SetData1.ini", "SetName1", "Set1", "設定1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProfileNumbers::fileName(c.number), c.file) << c.number;
        EXPECT_EQ(ProfileNumbers::nameKey(c.number), c.key) << c.number;
        EXPECT_EQ(ProfileNumbers::menuItemName(c.number), c.item) << c.number;
        EXPECT_EQ(ProfileNumbers::defaultName(c.number), QString::fromUtf8(c.name)) << c.number;
    }
    EXPECT_TRUE(ProfileNumbers::isOsp(6));
    EXPECT_TRUE(ProfileNumbers::isOsp(12));
    EXPECT_FALSE(ProfileNumbers::isOsp(7));
}

TEST(Profiles, NeverSavedProfileHasTheDefaults)
{
    // The home folder is a fresh temporary one, so profile 3 has never been saved and every value
    // below has to come from the defaults.
    TempHome home;
    const ActiveProfile p = Profiles::load(3);
    const ReceiveSettings& r = p.receive;
    // The streamed strings are only failure messages that name what each index means; they are not
    // compared.
    EXPECT_EQ(r.Speed, 1) << "4800";
    EXPECT_EQ(r.Code, 0) << "detect EIA or ISO";
    EXPECT_EQ(r.STbit, 1) << "two stop bits";
    EXPECT_EQ(r.Buff, 3) << "1024";
    EXPECT_EQ(r.SE_Char, 3) << "no % added";
    EXPECT_EQ(r.Port, "COM1");
    const SendSettings& s = p.send;
    EXPECT_EQ(s.Speed, 1);
    EXPECT_EQ(s.Code, 0) << "ISO";
    EXPECT_EQ(s.STbit, 1);
    EXPECT_EQ(s.Signal, 0) << "start on the NC's signal";
    EXPECT_EQ(s.StartChar, 0);
    EXPECT_EQ(s.EndChar, 0) << "line end then %";
    EXPECT_EQ(s.Buff, 0) << "send buffer 2";
    EXPECT_EQ(s.InvTime, 0);
    EXPECT_EQ(s.Mail_Flg, "N");
    EXPECT_EQ(p.general.DirPath_Sub, "");
}

TEST(Profiles, SaveRulesForceTheTapeDeviceValues)
{
    struct Case
    {
        int receiveSpeed;
        int sendSpeed;
        ReceiveSettings expectedReceive;
        int feed, signal, buff, rsignal;
    };
    ActiveProfile edited;
    // The braces follow the file's key order: Speed 5, Code 3, STbit 0, Port COM2, then Change 2,
    // Word 2, Signal 1, RSignal 0, Buff 6, EndCode 2, Control 1 and S&E_Char 0.
    edited.receive = {5, 3, 0, "COM2", 2, 2, 1, 0, 6, 2, 1, 0};
    edited.send.Speed = 2;
    edited.send.Feed = 3;
    edited.send.Signal = 0;
    edited.send.Buff = 7;

    // Receive speed 5 with send speed 2 is the tape-reader case. Code, STbit, Change, Word,
    // Signal, Buff and EndCode are replaced by the reader's fixed values, Port and RSignal are
    // kept, and the send side loses its feed but keeps buffer 7.
    ActiveProfile reader = edited;
    Profiles::applySaveRules(reader);
    EXPECT_EQ(reader.receive.Code, 0);
    EXPECT_EQ(reader.receive.STbit, 1);
    EXPECT_EQ(reader.receive.Change, 0);
    EXPECT_EQ(reader.receive.Word, 1);
    EXPECT_EQ(reader.receive.Signal, 0);
    EXPECT_EQ(reader.receive.Buff, 3);
    EXPECT_EQ(reader.receive.EndCode, 0);
    EXPECT_EQ(reader.receive.RSignal, 0) << "a tape reader keeps its start-signal choice";
    EXPECT_EQ(reader.receive.Port, "COM2");
    EXPECT_EQ(reader.send.Feed, 0) << "no feed without a tape punch";
    EXPECT_EQ(reader.send.Buff, 7);

    // Swapping the speeds to receive 2 and send 5 gives the punch case. The receive side keeps
    // Code 3 but RSignal is forced to 1, and the send side keeps feed 3 but gets Signal 1 and
    // buffer 0.
    ActiveProfile punch = edited;
    punch.receive.Speed = 2;
    punch.send.Speed = 5;
    Profiles::applySaveRules(punch);
    EXPECT_EQ(punch.receive.RSignal, 1) << "no start signal without a tape reader";
    EXPECT_EQ(punch.receive.Code, 3) << "kept";
    EXPECT_EQ(punch.send.Feed, 3);
    EXPECT_EQ(punch.send.Signal, 1);
    EXPECT_EQ(punch.send.Buff, 0);
}

TEST(Profiles, SavedProfileReadsBackAndKeepsKeyOrder)
{
    TempHome home;
    ActiveProfile p;
    p.receive.Port = "COM12";
    p.receive.SE_Char = 2;
    p.send.ChkCount = 29;
    p.send.SendMsg = QString::fromUtf8("M01");
    p.send.Mail_Subject = QString::fromUtf8("送信完了");
    p.general.DirPath_Sub = "/srv/nc";
    // Profile 11 is stored in SetData10.ini under the numbering above, which is why the bytes are
    // read from that file.
    ASSERT_TRUE(Profiles::save(11, p, nullptr));
    EXPECT_EQ(Profiles::load(11), p);
    EXPECT_EQ(Profiles::load(10), ActiveProfile()) << "other profiles untouched";

    const QByteArray bytes = home.read("SetData10.ini");
    // Keys are written in a fixed order with CRLF line ends and a blank line between sections;
    // SE_Char goes out under the key S&E_Char and ChkCount under Chk Count.
    EXPECT_TRUE(bytes.startsWith("[Setting_R]\r\nSpeed=1\r\nCode=0\r\nSTbit=1\r\nPort=COM12\r\n"));
    EXPECT_TRUE(bytes.contains("S&E_Char=2\r\n\r\n[Setting_S]\r\n"));
    EXPECT_TRUE(bytes.contains("Chk Count=29\r\n"));
    EXPECT_TRUE(bytes.endsWith("[Setting_A]\r\nDirPath_Sub=/srv/nc\r\n"));

    QString error;
    // Pointing the home variable at a plain file makes the save fail. Only false and a non-empty
    // message are required, not any particular wording.
    home.write("blocker", "");
    qputenv("KELVRA_HOME", home.file("blocker").toUtf8()); // a file, not a folder
    EXPECT_FALSE(Profiles::save(1, p, &error));
    EXPECT_FALSE(error.isEmpty());
}

// Every field has its own key, read and written under the same name and in
// file order: a profile with no default value left comes back as it went
// out, and the file holds exactly these lines.
TEST(Profiles, EveryFieldGoesOutAndComesBackUnderItsKey)
{
    TempHome home;
    ActiveProfile p;
    // The eight receive fields after Port hold 1 to 8 and the send numbers hold 11 to 23, so in
    // the expected bytes each value belongs to exactly one key.
    p.receive = {2, 3, 0, "COM7", 1, 2, 3, 4, 5, 6, 7, 8};
    SendSettings& s = p.send;
    s.Speed = 11;
    s.Code = 12;
    s.STbit = 13;
    s.Port = "COM8";
    s.Signal = 14;
    s.StartChar = 15;
    s.EndChar = 16;
    s.Feed = 17;
    s.Buff = 18;
    s.InvTime = 19;
    s.Control = 20;
    s.ChkCount = 21;
    s.CRLF_Type = 22;
    s.DNC_Send = 23;
    s.SendMsg = "M01";
    s.F_non = "Y";
    s.N_non = "y";
    s.Mail_Flg = "Y";
    s.Mail_Address = "cell@example.org";
    s.Mail_Subject = "done";
    p.general.DirPath_Sub = "/srv/nc";
    ASSERT_TRUE(Profiles::save(2, p, nullptr));
    EXPECT_EQ(home.read("SetData2.ini"),
              QByteArray("[Setting_R]\r\nSpeed=2\r\nCode=3\r\nSTbit=0\r\nPort=COM7\r\nChange=1\r\n"
                         "Word=2\r\nSignal=3\r\nRSignal=4\r\nBuff=5\r\nEndCode=6\r\nControl=7\r\n"
                         "S&E_Char=8\r\n\r\n"
                         "[Setting_S]\r\nSpeed=11\r\nCode=12\r\nSTbit=13\r\nPort=COM8\r\n"
                         "Signal=14\r\nStartChar=15\r\nEndChar=16\r\nFeed=17\r\nBuff=18\r\n"
                         "InvTime=19\r\nControl=20\r\nChk Count=21\r\nCRLF_Type=22\r\n"
                         "DNC_Send=23\r\nSendMsg=M01\r\nF_non=Y\r\nN_non=y\r\nMail_Flg=Y\r\n"
                         "Mail_Address=cell@example.org\r\nMail_Subject=done\r\n\r\n"
                         "[Setting_A]\r\nDirPath_Sub=/srv/nc\r\n"));
    // Loading after the byte check shows that the reader uses the same key names as the writer.
    EXPECT_EQ(Profiles::load(2), p);
}
