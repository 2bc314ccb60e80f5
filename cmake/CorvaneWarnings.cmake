# Our own sources build at JUCE's recommended warning level; JUCE's module sources, which
# are compiled into the same plug-in target, keep their own flags.
get_target_property (CORVANE_WARNING_FLAGS juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)

add_library (corvane_warnings INTERFACE)
target_compile_options (corvane_warnings INTERFACE ${CORVANE_WARNING_FLAGS})

function (corvane_apply_warnings)
    set_source_files_properties (${ARGN} PROPERTIES COMPILE_OPTIONS "${CORVANE_WARNING_FLAGS}")
endfunction()

# Lets an executable use the plug-in's shared code (and the JUCE modules compiled into it)
# without compiling JUCE again.
function (corvane_link_shared_code target)
    target_link_libraries (${target} PRIVATE Corvane)
    target_include_directories (${target} PRIVATE $<TARGET_PROPERTY:Corvane,INCLUDE_DIRECTORIES>)
    target_compile_definitions (${target} PRIVATE $<TARGET_PROPERTY:Corvane,COMPILE_DEFINITIONS>)
    target_compile_options (${target} PRIVATE ${CORVANE_WARNING_FLAGS})
endfunction()
