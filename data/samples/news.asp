<%@ Language=VBScript %>
<html>
<head><title>Village news</title></head>
<body>
<% If Session("user") = "" Then %>
<p>Please sign in to read the full story.</p>
<% End If %>
<script language="VBScript">
Sub Hello
  MsgBox ("Welcome back to the village news!")
End Sub
</script>
<p>The summer fair takes place on Saturday in the old market square.</p>
</body>
</html>
