# The folders "bubble" and "emoji" beside the program (build/bin), read by the bubble view, the
# message painter and the HTML export. "bubble": our own slices and empty photo drawn by hc_art,
# and the committed style sheet. "emoji": the committed pictures of tools/emoji with LICENSE.txt.
set(HC_BUBBLE_DIR ${CMAKE_BINARY_DIR}/bin/bubble)
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/art/bubble.txt HC_BUBBLE_NAMES REGEX "^[^#]")
list(TRANSFORM HC_BUBBLE_NAMES PREPEND ${HC_BUBBLE_DIR}/ OUTPUT_VARIABLE HC_BUBBLE_FILES)
add_custom_command(OUTPUT ${HC_BUBBLE_FILES} ${HC_BUBBLE_DIR}/style.css
    COMMAND ${CMAKE_COMMAND} -E make_directory ${HC_BUBBLE_DIR}
    COMMAND hc_art ${CMAKE_CURRENT_SOURCE_DIR}/art/bubble.txt ${HC_BUBBLE_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/bubble/style.css ${HC_BUBBLE_DIR}/style.css
    DEPENDS hc_art ${CMAKE_CURRENT_SOURCE_DIR}/art/bubble.txt ${CMAKE_CURRENT_SOURCE_DIR}/bubble/style.css
    COMMENT "Drawing the message bubbles" VERBATIM)

file(GLOB HC_EMOJI_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/emoji/*)
set(HC_EMOJI_STAMP ${CMAKE_CURRENT_BINARY_DIR}/emoji.stamp)
add_custom_command(OUTPUT ${HC_EMOJI_STAMP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/bin/emoji
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_SOURCE_DIR}/emoji ${CMAKE_BINARY_DIR}/bin/emoji
    COMMAND ${CMAKE_COMMAND} -E touch ${HC_EMOJI_STAMP}
    DEPENDS ${HC_EMOJI_SOURCES}
    COMMENT "Copying the emoji pictures" VERBATIM)
add_custom_target(hc_message_art ALL DEPENDS ${HC_BUBBLE_FILES} ${HC_BUBBLE_DIR}/style.css ${HC_EMOJI_STAMP})
