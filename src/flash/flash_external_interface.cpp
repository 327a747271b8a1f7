/*
 * Links the movie's ExternalInterface class to four handlers, all or nothing. If any handler is
 * missing, the misuse is reported and no name is linked. Otherwise the whole name/handler table
 * goes to linkMovieDefinedClass.
 */
#include "src/flash/flash_external_interface.h"

#include <iterator>

namespace flash
{

void linkExternalInterface(Movie& movie, const ExternalInterfaceHandlers& handlers)
{
    const NamedHandler methods[] = {
        {"beginSave", handlers.beginSave},
        {"postToActivityFeed", handlers.postToActivityFeed},
        {"showSaveSystemMessage", handlers.showSaveSystemMessage},
        {"writePreferencesSaveData", handlers.writePreferencesSaveData},
    };
    for (const NamedHandler& method : methods)
    {
        if (method.handler == nullptr)
        {
            reportMisuse("linkExternalInterface", "Call", "no handler for '%s'.", method.name);
            return;
        }
    }
    // std::size passes the table's count, which is 4.
    linkMovieDefinedClass(movie, "com.orevault.ExternalInterface", methods, std::size(methods));
}

}  // namespace flash
