# The product this launcher is built for: the one place to make it yours.
# Copy this file, change the values and build with
#   bash scripts/build.sh --product /path/to/your/product.cmake
# or configure with
#   cmake --preset windows -DSETUP_PRODUCT_FILE=/path/to/your/product.cmake
# Each value is checked at configure time.

# The product code under which the product registers its uninstall key:
# a brace-enclosed GUID, 38 characters.
set(SETUP_PRODUCT_CODE "{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58}")

# The version block's texts: printable ASCII, no quotation mark or
# backslash; LegalCopyright at most 200 characters, the others at most 100.
# Without a company name (unset or empty) the block has no CompanyName.
set(SETUP_LEGAL_COPYRIGHT "Copyright (C) 2026 The Setup.exe authors")
set(SETUP_PRODUCT_NAME "Setup")
set(SETUP_FILE_DESCRIPTION "Setup.exe")
set(SETUP_COMPANY_NAME "")

# FILEVERSION, PRODUCTVERSION and both version strings: four whole numbers
# 0 to 65535, separated by dots, without leading zeros.
set(SETUP_VERSION "1.0.0.1")

# The icon, relative to this file or absolute: a text drawing (.txt, see
# setup_icon.txt) or an .ico holding exactly one 16x16, 16-colour image.
set(SETUP_ICON "setup_icon.txt")

# The medium the launcher is pinned to: a folder laid out as the medium
# (<row>/Install_CD/Setup.exe, setup.iss, update.iss), relative to this file
# or absolute, whose files the image pins so that it starts only those (see
# docs/releasing.md, "Pinning the medium"). Pin every signed release; empty:
# an unpinned image.
set(SETUP_PINNED_MEDIUM "")

# ON: the launcher exits with the setup program's exit code (3010, 1603, ...)
# and traces it; OFF: with its own, 0 once the setup program has ended (see
# docs/deploying.md, "Exit codes").
set(SETUP_PASS_EXIT_CODE OFF)
