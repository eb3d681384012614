// A second process that writes one sent message into a chat repository the
// way an extension does after a send: a repository opened for the purpose,
// the message model made from the sent text, saved, the repository closed.
// Arguments: repository path, key byte (repeated 32 times), message id,
// recipient, text. Exit status 0 on success.

#include <cstdlib>
#include <string>

#include "framework/DazErer/AppRepostoryExtensions.h"

int main(int argc, char** argv)
{
    if (argc != 6) return 2;
    const std::vector<std::uint8_t> key(32, static_cast<std::uint8_t>(std::atoi(argv[2])));
    framework::SetupData setup("writer", "", "", argv[1], key, "", "", 0, qvlogging::ChatLibLogLevel::error);
    const std::string id = argv[3];
    const std::string remote = argv[4];
    const std::string text = argv[5];
    auto result = framework::openRepositoryWhile(setup, [&](framework::ChatRepository& repository)
                                                            -> dazererkit::KitResult<dazererkit::Done> {
        auto message = framework::createMessage(repository, text, id, remote, false, false);
        if (!message) return dazererkit::dazErerWrongFormat();
        return repository.save(message);
    });
    return result.ok() ? 0 : 1;
}
