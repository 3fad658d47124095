-- Demo game entry point: the host runs this file, then calls Main().
function Main()
  print("demo: Main ran")
  GameHost.Util.QuitGame()
end
