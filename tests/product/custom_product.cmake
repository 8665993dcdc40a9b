# A second product definition, the test command's other configuration: every
# value differs from the default one, the version block has a CompanyName,
# the icon is an .ico file, and the launcher passes the setup program's exit
# code on.
set(SETUP_PRODUCT_CODE "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}")
set(SETUP_LEGAL_COPYRIGHT "Copyright (C) 2027 Example Release Engineering, Inc.")
set(SETUP_PRODUCT_NAME "Example Product")
set(SETUP_FILE_DESCRIPTION "Example Product Setup")
set(SETUP_COMPANY_NAME "Example Release Engineering, Inc.")
set(SETUP_VERSION "2.4.0.17")
set(SETUP_ICON "custom_icon.ico")
# Its launcher exits with the setup program's exit code.
set(SETUP_PASS_EXIT_CODE ON)
