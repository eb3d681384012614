# Chunked attachment encryption: chunk files in counter mode with a MAC each,
# the chunk descriptor, and bounded parsing of the entries that come back.
target_sources(dazerer PRIVATE
    attachments/Attachments.cpp
    attachments/BoundedJson.cpp
    attachments/ChunkCipher.cpp
    attachments/ChunkMac.cpp
)
