/*
 * Supplies two helpers to the repository code: one builds the error for stored conversation bytes
 * that are not UTF-8, the other logs a warning.
 */
#include "DazErerKit/AppRepository.h"

#include <QVLogging/LoggerProvider.h>

namespace dazererkit {

KitError appRepositoryConversationTextError()
{
    return KitError{kJsonInitableDomain, 1, "The stored conversation is not UTF-8 text."};
}

void appRepositoryWarnConversationNotFound()
{
    qvlogging::LoggerProvider::shared()->warning(
        "DazErerWarn: AppRepository: conversation not found for delete. will not remove message from conversation");
}

}  // namespace dazererkit
