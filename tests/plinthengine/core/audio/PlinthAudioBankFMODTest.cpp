/*
 * Tests how the audio bank classes are declared in the object model, and how
 * PAudioBankFMOD::unregisterBank releases what a bank holds. The first test registers the "Audio"
 * utility module and checks the class descriptors, their members and the default object. The
 * AudioBank fixture starts the interface, fills a bank with kit objects, and then clears the
 * journal, so each test sees only the calls that unregisterBank makes. The success tests check
 * that journal and the emptied bank. The parameterised failures check that the bank keeps its type
 * and name and reports the expected error text.
 */
#include <cstring>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "audio/PlinthAudioBankFMOD.h"
#include "audio/PlinthUtilityAudio.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PAudio;
using AudioTest::AudioFixture;
namespace Testing = Soundkit::Testing;

void PrepareObjectModel()
{
    // The function-local static runs this set-up once per process, however many tests call
    // PrepareObjectModel, so the registration is never repeated.
    static const bool s_prepared = []
    {
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        PTypeRegistry& registry = PTypeRegistry::getInstance();
        registry.registerBuiltInTypes();
        registry.registerType(PBase::GetClassDescriptor());
        GetStringClassDescriptor()->declare();
        return true;
    }();
    (void)s_prepared;
}

std::vector<std::string> MemberNames(const PClassDescriptor* descriptor)
{
    std::vector<std::string> names;
    const auto& list = descriptor->m_dataMembers;
    // The list is walked from first() to end() in declaration order. The comparison at the call
    // site depends on that order.
    for (auto* e = list.first(); e != list.end(); e = e->next())
    {
        names.emplace_back(e->get()->m_name);
    }
    return names;
}

TEST(PUtilityAudio, DeclaresBothBankClassesUnderTheirNames)
{
    PrepareObjectModel();
    RegisterAudioModule();
    PUtility* module = PUtility::GetFirst();
    // The module is found by name in the linked list of registered utilities.
    while (module != nullptr && std::strcmp(module->getName(), "Audio") != 0)
    {
        module = module->getNext();
    }
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->getPriority(), 255);
    // A second registration adds no second module.
    RegisterAudioModule();
    // Counting by name over the whole list shows that the repeat call did not add a second "Audio"
    // entry.
    int audioModules = 0;
    for (PUtility* m = PUtility::GetFirst(); m != nullptr; m = m->getNext())
    {
        audioModules += std::strcmp(m->getName(), "Audio") == 0 ? 1 : 0;
    }
    EXPECT_EQ(audioModules, 1);

    // Initializing the module is what declares both bank classes checked below.
    ASSERT_EQ(module->initialize(), PE_NO_ERROR);
    PClassDescriptor* fmodBank = PAudioBankFMOD::GetClassDescriptor();
    PClassDescriptor* bank = PAudioBank::GetClassDescriptor();
    EXPECT_TRUE(fmodBank->isDeclared());
    EXPECT_TRUE(bank->isDeclared());
    EXPECT_EQ(PTypeRegistry::getInstance().find("PAudioBank"), bank);
    EXPECT_EQ(PTypeRegistry::getInstance().find("PAudioBankFMOD"), fmodBank);
    EXPECT_EQ(PNamespace::GetGlobalNamespace()->findClass("PAudioBank"), bank);
    EXPECT_EQ(PNamespace::GetGlobalNamespace()->findClass("PAudioBankFMOD"), fmodBank);
    // In the descriptor tree PAudioBank sits below PAudioBankFMOD, and PAudioBankFMOD sits
    // directly below PBase.
    EXPECT_EQ(bank->m_parent, fmodBank);
    EXPECT_EQ(fmodBank->m_parent, PBase::GetClassDescriptor());
    EXPECT_FALSE(bank->isAbstract());
    EXPECT_FALSE(fmodBank->isAbstract());

    EXPECT_EQ(MemberNames(fmodBank),
              (std::vector<std::string>{"m_fileType", "m_name", "m_streamPath", "m_data"}));
    // PAudioBank declares no data members of its own; its four members come from PAudioBankFMOD.
    EXPECT_TRUE(MemberNames(bank).empty());
    for (const char* name : {"m_fileType", "m_name", "m_streamPath", "m_data"})
    {
        const PClassDataMember* member = fmodBank->findDataMember(name);
        ASSERT_NE(member, nullptr) << name;
        EXPECT_NE(member->m_flags & PMEMBER_FLAG_MARK_10, 0u) << name;
        EXPECT_FALSE(member->isPointer()) << name;
    }
    EXPECT_EQ(fmodBank->findDataMember("m_fileType")->m_type, PGetType<uint32_t>());
    EXPECT_EQ(fmodBank->findDataMember("m_name")->m_type, PGetType<PString>());
    // The array type is checked by its registered name, "PArray<PUInt8>".
    EXPECT_STREQ(fmodBank->findDataMember("m_data")->m_type->m_name, "PArray<PUInt8>");

    // The default object holds no bank.
    const auto* defaults = static_cast<const PAudioBankFMOD*>(fmodBank->getDefaultObject());
    ASSERT_NE(defaults, nullptr);
    // All bits set in m_fileType is the value for "no bank type". ExpectEmptied checks for the
    // same value after a release.
    EXPECT_EQ(defaults->m_fileType, 0xFFFFFFFFu);
    EXPECT_EQ(defaults->m_name.c_str(), nullptr);
    EXPECT_EQ(defaults->m_data.getCount(), 0u);
    EXPECT_EQ(defaults->m_eventProject, nullptr);
    EXPECT_EQ(defaults->m_sounds.getCount(), 0u);
}

class AudioBank : public AudioFixture
{
protected:
    void SetUp() override
    {
        AudioFixture::SetUp();
        // An ASSERT failure here stops the test, and the captured print output is shown with it.
        ASSERT_EQ(start(), PE_NO_ERROR) << m_print.all();
        // The journal is cleared so that the calls made by start are left out of every later
        // expectation.
        Testing::ClearJournal();
    }

    // A sound bank of the given sounds (null entries stay null).
    void fillSoundBank(PAudioBankFMOD& bank, const std::vector<bool>& present)
    {
        bank.m_fileType = PAUDIO_BANK_SOUND_BANK;
        bank.m_name.set("music.fsb");
        ASSERT_EQ(bank.m_sounds.resize(uint32_t(present.size())), PE_NO_ERROR);
        for (size_t i = 0; i < present.size(); ++i)
        {
            // Each slot is set to null first, so a false entry in present leaves a null sound at
            // that index.
            bank.m_sounds[uint32_t(i)] = nullptr;
            if (present[i])
            {
                ASSERT_EQ(Testing::CreateSound(system(), &bank.m_sounds[uint32_t(i)]), FMOD_OK);
            }
        }
        // The sound-creation calls are cleared here so the journal holds only what unregisterBank
        // does.
        Testing::ClearJournal();
    }

    void fillEventProject(PAudioBankFMOD& bank)
    {
        bank.m_fileType = PAUDIO_BANK_EVENT_PROJECT;
        bank.m_name.set("game.fev");
        ASSERT_EQ(Testing::CreateEventProject(Audio().getEventSystem(), &bank.m_eventProject),
                  FMOD_OK);
        Testing::ClearJournal();
    }

    static void ExpectEmptied(const PAudioBankFMOD& bank)
    {
        EXPECT_EQ(bank.m_fileType, 0xFFFFFFFFu);
        // After a release the name is an empty string, while the default object's name has a null
        // c_str().
        EXPECT_STREQ(bank.m_name.c_str(), "");
        EXPECT_EQ(bank.m_eventProject, nullptr);
        EXPECT_EQ(bank.m_sounds.getCount(), 0u);
    }
};

TEST_F(AudioBank, AnEventProjectBankReleasesItsProjectAndEmpties)
{
    PAudioBankFMOD bank;
    fillEventProject(bank);
    EXPECT_EQ(bank.unregisterBank(), PE_NO_ERROR);
    EXPECT_EQ(Testing::Journal(), std::vector<std::string>{"EventProject::release"});
    ExpectEmptied(bank);
    EXPECT_TRUE(m_print.all().empty());
    // Emptied, it has nothing left to release.
    EXPECT_EQ(bank.unregisterBank(), PE_WRONG_TYPE);
}

TEST_F(AudioBank, ASoundBankUnloadsAndReleasesEachSoundInOrder)
{
    PAudioBankFMOD bank;
    fillSoundBank(bank, {true, true});
    // The type is switched after filling, so this test covers the second sound bank type going
    // down the same path.
    bank.m_fileType = PAUDIO_BANK_SOUND_BANK_2;
    EXPECT_EQ(bank.unregisterBank(), PE_NO_ERROR);
    // For each sound in ascending index order, the FSB entry is unloaded by name and index, and
    // then that sound is released.
    EXPECT_EQ(Testing::Journal(), (std::vector<std::string>{
                                      "EventSystem::unloadFSB music.fsb 0", "Sound::release #0",
                                      "EventSystem::unloadFSB music.fsb 1", "Sound::release #1"}));
    ExpectEmptied(bank);
}

TEST_F(AudioBank, ANullSoundStopsTheReleaseWithoutEmptyingTheBank)
{
    PAudioBankFMOD bank;
    fillSoundBank(bank, {true, false, true});
    // Example with {true, false, true}: sound 0 is unloaded and released, the null at index 1
    // stops the loop with PE_WRONG_TYPE, and sound 2 is never reached.
    EXPECT_EQ(bank.unregisterBank(), PE_WRONG_TYPE);
    EXPECT_EQ(Testing::Journal(), (std::vector<std::string>{"EventSystem::unloadFSB music.fsb 0",
                                                            "Sound::release #0"}));
    // On this failure the type and name are kept, unlike after a full release.
    EXPECT_EQ(bank.m_fileType, uint32_t(PAUDIO_BANK_SOUND_BANK));
    EXPECT_STREQ(bank.m_name.c_str(), "music.fsb");
    ASSERT_EQ(bank.m_sounds.getCount(), 3u);
    // The released sound is no longer held, so a second try cannot release it
    // again.
    EXPECT_EQ(bank.m_sounds[0], nullptr);
    EXPECT_NE(bank.m_sounds[2], nullptr);
    EXPECT_TRUE(m_print.all().empty());
}

struct BankCase
{
    // This is used as the generated test name.
    const char* label;
    const char* name;
    uint32_t fileType;
    // Sounds of a sound bank; an event project bank has its project when true.
    std::vector<bool> contents;
    // This is the journal name of the kit call made to fail with FMOD_ERR_INVALID_HANDLE. Null
    // means nothing is made to fail.
    const char* failingCall;
    PResult result;
    // This is the text expected in the print capture. Null means nothing may be printed.
    const char* message;
};

class AudioBankUnregister : public AudioBank, public ::testing::WithParamInterface<BankCase>
{
};

TEST_P(AudioBankUnregister, FailsWithItsResultAndKeepsTheBank)
{
    const BankCase& row = GetParam();
    PAudioBankFMOD bank;
    // An event project is only created when the first content entry is true. With {false},
    // m_eventProject keeps its null default.
    if (row.fileType == PAUDIO_BANK_EVENT_PROJECT && !row.contents.empty() && row.contents[0])
    {
        fillEventProject(bank);
    }
    else if (row.fileType == PAUDIO_BANK_SOUND_BANK)
    {
        fillSoundBank(bank, row.contents);
    }
    // Type and name are written after filling, so rows that fill nothing still get the row's
    // values.
    bank.m_fileType = row.fileType;
    bank.m_name.set(row.name);
    if (row.failingCall != nullptr)
    {
        Testing::FailCall(row.failingCall, FMOD_ERR_INVALID_HANDLE);
    }
    EXPECT_EQ(bank.unregisterBank(), row.result);
    EXPECT_EQ(bank.m_fileType, row.fileType);
    EXPECT_STREQ(bank.m_name.c_str(), row.name);
    if (row.message == nullptr)
    {
        EXPECT_TRUE(m_print.all().empty()) << m_print.all();
        return;
    }
    // The print capture must hold the message, and the last error must name the source file and
    // the function.
    EXPECT_TRUE(m_print.contains(3, row.message)) << m_print.all();
    const std::string lastError = PError::GetLastError();
    // The last error must begin with the bank source path and contain the qualified name of
    // unregisterBank.
    EXPECT_EQ(lastError.find("core\\audio\\fmod\\PlinthAudioBankFMOD("), 0u) << lastError;
    EXPECT_NE(lastError.find("Plinth::PAudio::PAudioBankFMOD::unregisterBank: "),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioBankUnregister,
    ::testing::Values(BankCase{"EventProjectWithoutProject",
                               "game.fev",
                               PAUDIO_BANK_EVENT_PROJECT,
                               {false},
                               nullptr,
                               PE_WRONG_TYPE,
                               nullptr},
                      BankCase{"EventProjectReleaseFails",
                               "game.fev",
                               PAUDIO_BANK_EVENT_PROJECT,
                               {true},
                               "EventProject::release",
                               PE_UNKNOWN_ERROR,
                               "FMOD(R) Error 36 releasing FEV bank \"game.fev\""},
                      BankCase{"SoundBankWithoutSounds",
                               "music.fsb",
                               PAUDIO_BANK_SOUND_BANK,
                               {},
                               nullptr,
                               PE_UNKNOWN_ERROR,
                               nullptr},
                      BankCase{"SoundBankUnloadFails",
                               "music.fsb",
                               PAUDIO_BANK_SOUND_BANK,
                               {true},
                               "EventSystem::unloadFSB",
                               PE_UNKNOWN_ERROR,
                               "FMOD(R) Error 36 unloading FSB bank \"music.fsb\""},
                      BankCase{"SoundBankReleaseFails",
                               "music.fsb",
                               PAUDIO_BANK_SOUND_BANK,
                               {true},
                               "Sound::release",
                               PE_UNKNOWN_ERROR,
                               "FMOD(R) Error 36 calling releasing FSB bank \"music.fsb\""},
                      BankCase{"UnknownType", "other", 3, {}, nullptr, PE_WRONG_TYPE, nullptr},
                      BankCase{
                          "NoBank", "none", PAUDIO_BANK_NONE, {}, nullptr, PE_WRONG_TYPE, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(AudioBank, WithoutAnEventSystemNothingIsTouched)
{
    PAudioBankFMOD bank;
    fillEventProject(bank);
    FMOD::EventProject* project = bank.m_eventProject;
    // The interface is stopped before the bank is unregistered, and the journal is cleared so
    // terminate's own calls are not counted.
    ASSERT_EQ(Audio().terminate(), PE_NO_ERROR);
    Testing::ClearJournal();
    // With no event system, unregisterBank returns PE_NOT_INITIALIZED before making any kit call,
    // and the project pointer stays in the bank.
    EXPECT_EQ(bank.unregisterBank(), PE_NOT_INITIALIZED);
    EXPECT_TRUE(Testing::Journal().empty());
    EXPECT_EQ(bank.m_eventProject, project);
    EXPECT_TRUE(m_print.all().empty());
}

TEST_F(AudioBank, DestroyingABankReleasesItsProject)
{
    {
        PAudioBank bank;
        // A PAudioBank is passed where a PAudioBankFMOD& is taken. Leaving the scope destroys it,
        // and the destructor makes the release checked below.
        fillEventProject(bank);
    }
    EXPECT_EQ(Testing::Journal(), std::vector<std::string>{"EventProject::release"});
    // Only the event system and its system and master group remain.
    EXPECT_EQ(Testing::LiveObjectCount(), 3);
}

}  // namespace
