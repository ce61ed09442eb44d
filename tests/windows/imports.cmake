# The program imports only KERNEL32 and the C runtime: USER32 and WINMM are
# loaded when first needed (src/platform/windows/system_library.h), since
# importing them delays the first frame (some 20 ms under Wine). A direct
# call to one of their functions would bring the import back unnoticed, as
# the toolchain links both by default.
if(CMAKE_OBJDUMP)
  add_test(NAME windows_program_imports_only_the_kernel_and_runtime
           COMMAND sh -c "imports=$(\"$0\" -p \"$1\" | sed -n 's/.*DLL Name: //p' | tr A-Z a-z | sort | tr '\\n' ' '); echo \"imports: $imports\"; [ \"$imports\" = 'kernel32.dll msvcrt.dll ' ]"
                   "${CMAKE_OBJDUMP}" "$<TARGET_FILE:qelv4>")
  set_tests_properties(windows_program_imports_only_the_kernel_and_runtime PROPERTIES LABELS windows)
endif()
