/*
 * Tests the list of PUtility objects reached through GetFirst and getNext. Creating a utility
 * lists it by priority, with the newest first among equal priorities, and destroying it takes it
 * off the list. Unregistering twice is harmless, and registering again puts the utility at the
 * head.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlinthUtility.h"

namespace
{

using Plinth::PUtility;

std::vector<std::string> ListedNames()
{
    // Walks the list from its head until a null next link.
    std::vector<std::string> names;
    for (PUtility* utility = PUtility::GetFirst(); utility != nullptr; utility = utility->getNext())
    {
        names.emplace_back(utility->getName());
    }
    return names;
}

TEST(PlinthUtility, EqualPrioritiesListNewestFirstAndLowerPrioritiesGoAhead)
{
    // Utilities already listed before the test starts, which the expected order must include.
    const std::vector<std::string> before = ListedNames();
    {
        PUtility first("First");
        PUtility second("Second");
        PUtility urgent("Urgent", 10);
        PUtility late("Late", 300);
        // The default priority falls between 10 and 300. Urgent comes first, then the two defaults
        // newest first, then the earlier entries, and Late comes last.
        std::vector<std::string> expected = {"Urgent", "Second", "First"};
        expected.insert(expected.end(), before.begin(), before.end());
        expected.push_back("Late");
        EXPECT_EQ(ListedNames(), expected);
    }
    // Leaving the scope destroys all four, and the list is back as it was.
    EXPECT_EQ(ListedNames(), before);
}

TEST(PlinthUtility, UnregisteringAnUnlistedModuleChangesNothing)
{
    PUtility module("Module");
    PUtility::unregisterUtility(&module);
    // Once off the list, its next link is null.
    EXPECT_EQ(module.getNext(), nullptr);
    PUtility::unregisterUtility(&module);
    PUtility::registerUtility(&module);
    // Registered again, it is the head of the list.
    EXPECT_EQ(PUtility::GetFirst(), &module);
}

}  // namespace
