# Chat attachments (library app).
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Attatchments.cpp
)
